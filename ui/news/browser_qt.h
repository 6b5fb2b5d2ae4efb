#pragma once
// The embedded browser that shows the news page and the update notes. Built with Qt WebEngine
// (VEYRMOOR_NEWS_VIEW=webengine), or with the rich-text view that fetches pages through the
// launcher's own HTTP client (text; also when Qt WebEngine is not found).
//
// The web engine is heavy: starting it takes longer than the rest of the window, and it holds
// a few hundred megabytes for as long as it lives. So it runs in a process of its own
// (veyrmoor-news, beside the launcher's program), drawing into the news area; the window is
// shown first and that process is started after its first paint, and while the game runs it is
// ended (a picture of the page stays in its place) until the player comes back to the window.
// Where that program cannot start, or ends by itself, the rich-text view takes the news area.
//
// Links in either view follow the news links' rule (ui/news/news_link.h), with the folder of
// the address the launcher gave last as the update site. The news program keeps the update
// site's pages and hands the links for the player's browser back to the launcher, which
// opens them by the same rule: the program that shows an unsigned page starts nothing. The
// program lets a link out only after a press of the player's, one a second at most, and the
// launcher keeps to one a second itself (ui/news/outgoing_links.h); what either refuses is
// written to the support log. The page loads pictures, scripts and the like only from the
// update site's host and from those the operator named (AllowNewsHosts). The rich-text view
// runs no scripts: its links are the player's own clicks. A page that cannot be fetched (no
// connection, or the site's error status) gives way in either view to the news area's own
// offline page: the skin's news_offline.png, or a line of text in the skin's colours.
#include <QElapsedTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/log/log.h"
#include "ui/news/news_link_qt.h"
#include "ui/news/offline_page.h"
#include "ui/news/outgoing_links.h"

class QLabel;
class QProcess;

namespace ui {

class Browser : public QWidget {
 public:
  explicit Browser(QWidget* parent = nullptr);
  ~Browser() override;

  // Starts loading url in the background; the outcome is the page's own affair. Before the
  // view exists, or while the page sleeps, the address is kept and loaded when it can be.
  void Navigate(const std::string& url);
  QUrl Address() const { return address_; }
  // Where links to the player's browser go (the system's browser unless a test watches).
  void SetLinkOpener(LinkOpener opener);
  // Where a right click on the page opens the launcher's window menu (a point of the screen).
  void SetMenuOpener(std::function<void(const QPoint& global)> opener) {
    menuOpener_ = std::move(opener);
  }
  // The hosts besides the update site's that the page may load pictures, scripts and the like
  // from (veyrmoor.conf's news_host=, as written there). Given before the view exists: the news
  // program gets them when it starts.
  void AllowNewsHosts(std::vector<std::string> hosts);

  // The page gives its memory back; the player's return to the window (its activation)
  // wakes it with the same address.
  void Sleep();
  bool Asleep() const { return asleep_; }
  // Sleep for an install: the picture is taken and the page's process has ended when this
  // returns (it is killed if it does not end in time), because the install may replace its
  // files. The page stays asleep, whatever the window does, until Release wakes it.
  void Hold();
  void Release();
  // Whether the view behind the news area exists yet (it is created after the first paint).
  bool HasView() const { return host_ != nullptr || textView_ != nullptr; }
  // The web engine's process, while it runs (tests look at it).
  QProcess* PageProcess() const { return process_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateView();
  std::function<void(const QPoint& global)> menuOpener_;
  void StartPageProcess();
  // The page shown when the news cannot be fetched, in the skin's look; and its picture's file.
  static OfflineLook Offline();
  static QString OfflinePicture();
  void ReadPageProcess();
  void EndPageProcess();
  void UseTextView();
  void Load();
  void Wake();
  void ShowPicture(const QString& path);
  void OpenLink(const QString& address);
  // A page's refusals can come hundreds a second: a few lines a second of each kind are
  // written, and how many were left out.
  void LogWithin(LogLineBudget& budget, platform::LogLevel level, const std::string& text);

  QUrl address_;
  LinkOpener opener_ = OpenInSystemBrowser;
  std::vector<std::string> newsHosts_;
  OutgoingLinks outgoing_;
  LogLineBudget refusalLines_;
  LogLineBudget blockedLines_;
  QWidget* host_ = nullptr;      // the native window the web engine's process draws into
  QProcess* process_ = nullptr;  // that process, while it runs
  QWidget* textView_ = nullptr;  // the rich-text view, when there is no web engine
  QLabel* picture_ = nullptr;    // the sleeping page's last look
  bool held_ = false;            // between Hold and Release
  QString picturePath_;
  bool viewRequested_ = false;
  bool asleep_ = false;
  bool left_ = false;  // the window lost the activation while the page slept
  QElapsedTimer sleptAt_;
};

}  // namespace ui
