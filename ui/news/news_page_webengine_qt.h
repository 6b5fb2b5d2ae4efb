#pragma once
// The news page as the news program (app/news_main_qt.cpp) shows it with Qt WebEngine: the
// update site's pages load in it, links to other sites go out for the player's browser (only
// after a real press of the player's, one a second: ui/news/outgoing_links.h), and everything
// else is refused: other schemes, downloads, new windows, other sites' pages in frames or after
// a redirect, and other sites' pictures, scripts, styles, fonts, media and connections beyond
// the hosts the operator named (ui/news/news_link.h).
//
// Only the news program links Qt WebEngine; the launcher never loads it.
#include <QObject>
#include <QPoint>
#include <QUrl>
#include <QWebEnginePage>
#include <functional>
#include <string>
#include <vector>

#include "ui/news/offline_page.h"
#include "ui/news/outgoing_links.h"

class QWebEngineLoadingInfo;
class QWebEngineView;

namespace ui {

class NewsWebPage : public QWebEnginePage {
 public:
  // What the page tells its program.
  struct Reports {
    std::function<void(const QUrl& link)> open;  // a link for the player's browser
    // A link for the player's browser that does not go out, and why ("unasked": no press of
    // the player's came before it; "too-soon": one went out less than a second before).
    std::function<void(const QUrl& link, const QString& why)> refused;
    std::function<void(const QUrl& resource)> blocked;  // another site's resource not loaded
    // A page that could not be fetched, once the offline page stands in its place.
    std::function<void(const QUrl& page)> offline;
    // The player asked for a menu (a right click) at this point of the view: the launcher's
    // window menu opens there, never the engine's own (Back, Reload, View page source...).
    std::function<void(const QPoint& at)> menu;
  };

  // The page of view (which takes it with setPage); the player's presses are those that reach
  // view or its focus proxy, the widget that takes the view's input. newsHosts: the hosts
  // veyrmoor.conf names for the page's resources, as written there.
  NewsWebPage(QWebEngineView* view, std::vector<std::string> newsHosts, Reports reports);
  ~NewsWebPage() override;

  // The page the launcher ordered; its folder is the update site.
  void SetSite(const QUrl& site) { site_ = site; }

  // What the page shows when a page of the site cannot be fetched, instead of the engine's
  // error page: the offline picture (a PNG file, empty for none; read once, here) or the
  // look's text. Nothing is replaced before this is called.
  void SetOfflinePage(const OfflineLook& look, const QString& picturePath);
  // Whether the page shown is the offline one.
  bool ShowsOfflinePage() const { return showsOffline_; }

  // A link the player chose: the update site's pages come here, other sites' go out to the
  // launcher after a press, the rest nowhere.
  void Follow(const QUrl& link);

  // Whether the page may load a resource at this address (not its own main page).
  bool MayLoad(const QUrl& resource) const;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SendOut(const QUrl& link);
  void LoadingChanged(const QWebEngineLoadingInfo& loading);

  QWebEngineView* view_;
  QUrl site_;
  std::vector<std::string> newsHosts_;
  Reports reports_;
  OutgoingLinks outgoing_;
  QString offlineHtml_;          // empty until SetOfflinePage
  bool offlinePending_ = false;  // the offline page is on its way (setHtml's navigation)
  bool showsOffline_ = false;
  QUrl offlineFor_;  // the page the offline page stands in for
};

}  // namespace ui
