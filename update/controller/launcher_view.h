#pragma once
// What the launcher controller asks of the screen, every box included: the view is the whole
// story of what the player sees. The controller decides; the view only shows, and knows nothing
// of versions, patches or workers. Every call comes on the window's thread. A call that fails
// (a picture that does not load, a gauge maximum below its minimum) throws, and the controller
// reports it through the general error handler, which shows it with ShowGeneralError.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text/translate.h"

namespace update {

// One look of the play button: its three pictures (paths relative to the launcher's folder,
// with backslashes), its hint, and its name: what the pictures say, for those who cannot see
// them (a screen reader says it). The hint and the name are the catalogue's sources (context
// "LauncherView"): the view shows them through platform::Tr.
struct ButtonLook {
  const char* normal;
  const char* hover;
  const char* pressed;
  const char* hint;
  const char* name;
  bool operator==(const ButtonLook&) const = default;
};

inline constexpr ButtonLook kPlayLook{
    "Pictures\\ActNG.png", "Pictures\\IndNG.png", "Pictures\\PressNG.png",
    TR_NOOP("LauncherView", "Начать игру"), TR_NOOP("LauncherView", "Играть")};
inline constexpr ButtonLook kUpdateLook{
    "Pictures\\ActU.png", "Pictures\\IndU.png", "Pictures\\PressU.png",
    TR_NOOP("LauncherView", "Обновить клиент"), TR_NOOP("LauncherView", "Обновить")};
inline constexpr ButtonLook kExitLook{"Pictures\\ActE.png", "Pictures\\IndE.png",
                                      "Pictures\\PressE.png", TR_NOOP("LauncherView", "Выход"),
                                      TR_NOOP("LauncherView", "Выход")};
// The background: the window's picture and, from its transparent pixels, its shape.
inline constexpr char kBackgroundPicture[] = "Pictures\\bcg.png";

// Every picture the window loads: what an operator's skin must hold.
inline constexpr const char* kSkinPictures[] = {
    kBackgroundPicture, kPlayLook.normal,  kPlayLook.hover,     kPlayLook.pressed,
    kUpdateLook.normal, kUpdateLook.hover, kUpdateLook.pressed, kExitLook.normal,
    kExitLook.hover,    kExitLook.pressed};

// A picture a skin may hold for the news area when the news cannot be fetched; without it the
// news area says so in text.
inline constexpr char kNewsOfflinePicture[] = "Pictures\\news_offline.png";

class LauncherView {
 public:
  virtual ~LauncherView() = default;

  // Start-up: the skin picture with the window shaped after it, then the two buttons.
  virtual void ShowSkin() = 0;
  virtual void CreateButtons() = 0;

  // Sets the three pictures, shows the normal one at once and then sets the hint and the name;
  // a picture that fails leaves both as they were (the new file names stay, so the button's
  // next pointer event tries them again).
  virtual void ShowPlayButtonLook(const ButtonLook& look) = 0;

  virtual void SetStatusText(const std::string& text) = 0;
  // The size label: shown with a text, or hidden.
  virtual void ShowSizeText(const std::string& text) = 0;
  virtual void HideSizeText() = 0;

  // The gauge: a maximum below 0 is refused with an error and changes nothing; a position is
  // clamped to [0, maximum].
  virtual void SetGaugeMaximum(std::int32_t maximum) = 0;
  virtual void SetGaugeProgress(std::int32_t position) = 0;

  // The news area shows this address; the page loads in the background.
  virtual void Navigate(const std::string& address) = 0;
  // The hosts besides the update site's that the news page may load pictures, scripts and the
  // like from (veyrmoor.conf's news_host=); given once, before the first Navigate.
  virtual void AllowNewsHosts(const std::vector<std::string>& hosts) = 0;

  // The game was started and runs beside the launcher: what the window holds only for the
  // player's eyes (the news page's renderer) may give its memory back until the player
  // returns to the window.
  virtual void GameStarted() = 0;

  // An install is about to begin: the news area shows the page's last picture and ends the
  // program behind it (whose files the patch may replace) before this returns; it stays so,
  // also when the window is activated, until InstallEnded, when the page wakes as usual.
  virtual void InstallStarting() = 0;
  virtual void InstallEnded() = 0;

  // Modal boxes: a plain one (the application title, no icon), an information box, an error
  // box with its own caption, and the general error handler's box (the application title, an error
  // icon, the text as given). Worker notifications keep being handled while one is open.
  virtual void ShowMessage(const std::string& text) = 0;
  // A box that tells how something the player asked for went (the application title, an
  // information icon).
  virtual void ShowInformation(const std::string& text) = 0;
  virtual void ShowErrorBox(const std::string& caption, const std::string& text) = 0;
  virtual void ShowGeneralError(const std::string& text) = 0;

  // The launcher is to end.
  virtual void RequestEnd() = 0;
};

}  // namespace update
