// The update controller: what the play button offers and what a press of it does. It keeps
// no state of its own; it reads and writes the launcher state and starts the workers, which
// report back through the notification handlers.
#include <QLabel>
#include <filesystem>
#include <system_error>

#include "ui/client_form_qt.h"
#include "update/launcher_state.h"
#include "platform/browser_qt.h"
#include "platform/launch.h"
#include "platform/message_box.h"
#include "platform/notifications_qt.h"
#include "platform/paths.h"
#include "ui/img_btn_qt.h"
#include "update/download_thread.h"
#include "update/install_thread.h"

namespace {

struct ButtonLook {
  const char* normal;
  const char* hover;
  const char* pressed;
  const char* hint;
};

constexpr ButtonLook kPlayLook{"Pictures\\ActNG.png", "Pictures\\IndNG.png",
                               "Pictures\\PressNG.png", "Начать игру"};
constexpr ButtonLook kUpdateLook{"Pictures\\ActU.png", "Pictures\\IndU.png", "Pictures\\PressU.png",
                                 "Обновить клиент"};

// A failing picture leaves the hint as it was; the new names stay, so the button's next
// pointer event tries them again.
void ApplyLook(TImgBtn& button, const ButtonLook& look) {
  button.NormalImage = look.normal;
  button.HoverImage = look.hover;
  button.PressedImage = look.pressed;
  button.ShowNormal();
  button.SetHint(look.hint);
}

}  // namespace

void TClientForm::ApplyPlayLook() { ApplyLook(*PlayButton, kPlayLook); }
void TClientForm::ApplyUpdateLook() { ApplyLook(*PlayButton, kUpdateLook); }

void TClientForm::UpdatePlayButton() {
  NextVersion = ServerInfo.Value(CurrentVersion);
  LatestVersion = ServerInfo.Value("version");
  if (LatestVersion != CurrentVersion) {
    ApplyUpdateLook();
  } else {
    ApplyPlayLook();
  }
}

bool TClientForm::IsClientCurrent() const { return CurrentVersion == LatestVersion; }

void TClientForm::PlayButtonClick() {
  // One worker at a time: a second download would share the Downloader, a second install the
  // same archives. The press is simply not taken while one runs.
  if (WorkerRunning()) return;
  if (ConnectionFailed) {
    platform::ShowMessage(
        "Во время загрузки клиента возникла ошибка подключения.\r\nПопробуйте перезагрузить "
        "клиент");
  } else if (IsClientCurrent()) {
    LaunchGame();
  } else {
    StartUpdate();
  }
}

void TClientForm::StartUpdate() {
  const std::string tag = VersionTagOf(NextVersion);
  WebBrowser->Navigate(UpdateSite() + "update_" + tag + ".html");
  const std::string patchFile = PatchFileOf(NextVersion);
  std::error_code ignored;
  if (std::filesystem::is_regular_file(platform::NativePath(patchFile), ignored)) {
    StartInstall();
    return;
  }
  const std::string url = UpdateSite() + "patch_" + tag + ".mpq";
  platform::NotificationTarget& target = Notifier();
  workers_.Start([url, patchFile, key = updateKey_, this, &target](const std::atomic<bool>&) {
    TDownloadThread::Run(url, patchFile, Downloader, target, key);
  });
  SetStatusText("Загрузка обновления (" + NextVersion + ")");
}

void TClientForm::StartInstall() {
  // The worker gets its own copies: nothing of the launcher state is read from its thread.
  const InstallJob job{NextVersion, ClientPath, updateKey_};
  platform::NotificationTarget& target = Notifier();
  workers_.Start(
      [job, &target](const std::atomic<bool>& stop) { TInstallThread::Run(job, target, stop); });
}

void TClientForm::LaunchGame() {
  platform::StartProgram(ClientPath + "\\Veyrmoor Client\\launcher.exe", "-runonce",
                         ClientPath + "\\Veyrmoor Client\\");
}
