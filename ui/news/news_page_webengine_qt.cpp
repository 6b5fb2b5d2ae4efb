#include "ui/news/news_page_webengine_qt.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QWidget>
#include <utility>

#include "ui/news/news_link.h"

namespace ui {

namespace {

std::string Encoded(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

// An offline picture larger than this is not shown (it goes into the page inline).
constexpr qint64 kLargestOfflinePicture = 8 * 1024 * 1024;

// The offline picture as an inline address, or empty when the file is missing, too large or
// no PNG picture.
std::string PictureAsData(const QString& path) {
  if (path.isEmpty()) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestOfflinePicture) return {};
  const QByteArray bytes = file.readAll();
  if (QImage::fromData(bytes, "PNG").isNull()) return {};
  return "data:image/png;base64," + bytes.toBase64().toStdString();
}

// A click on a javascript: link runs nothing. Page scripts run as they are (they are the
// page's own), but a link is something the player chose. The listener lives in a world of its
// own, so the page cannot take it away, and comes first, before any of the page's.
constexpr char kScriptLinksDoNothing[] = R"js(
(function () {
  function scheme(node) {
    var href = node.getAttribute('href');
    if (href === null) href = node.getAttributeNS('http://www.w3.org/1999/xlink', 'href');
    if (href === null) return '';
    try { return new URL(href, document.baseURI).protocol; } catch (e) { return ''; }
  }
  window.addEventListener('click', function (event) {
    var path = event.composedPath();
    for (var i = 0; i < path.length; ++i) {
      var node = path[i];
      if (node.localName === 'a' || node.localName === 'area') {
        if (scheme(node) === 'javascript:') event.preventDefault();
        return;
      }
    }
  }, true);
})();
)js";

// Every request of the profile's pages passes here before it leaves, whatever made it: an
// element, a style sheet, a script's fetch or WebSocket, a worker.
class ResourceGuard : public QWebEngineUrlRequestInterceptor {
 public:
  explicit ResourceGuard(NewsWebPage* page, std::function<void(const QUrl&)> blocked)
      : QWebEngineUrlRequestInterceptor(page), page_(page), blocked_(std::move(blocked)) {}

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    // The page itself is the launcher's order or a link, decided by acceptNavigationRequest.
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame) return;
    if (page_ != nullptr && page_->MayLoad(info.requestUrl())) return;
    info.block(true);
    if (blocked_) blocked_(info.requestUrl());
  }

 private:
  QPointer<NewsWebPage> page_;
  std::function<void(const QUrl&)> blocked_;
};

// No window ever opens. A link meant for one (target="_blank", or a script's) is taken as a
// click on it: the page made here only catches its address.
class LinkCatcher : public QWebEnginePage {
 public:
  explicit LinkCatcher(NewsWebPage* page) : QWebEnginePage(page->profile(), page), page_(page) {
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    // One that never gets an address goes all the same.
    QTimer::singleShot(10000, this, &QObject::deleteLater);
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    if (isMainFrame && !caught_) {
      caught_ = true;
      if (page_ != nullptr) page_->Follow(url);
      deleteLater();
    }
    return false;
  }

 private:
  QPointer<NewsWebPage> page_;
  bool caught_ = false;
};

}  // namespace

NewsWebPage::NewsWebPage(QWebEngineView* view, std::vector<std::string> newsHosts, Reports reports)
    : QWebEnginePage(view),
      view_(view),
      newsHosts_(std::move(newsHosts)),
      reports_(std::move(reports)) {
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (reports_.menu) reports_.menu(at);
  });
  QWebEngineSettings* options = settings();
  options->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
  options->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  options->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  options->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  options->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
  QWebEngineScript script;
  script.setName(QStringLiteral("veyrmoor-links"));
  script.setSourceCode(QString::fromLatin1(kScriptLinksDoNothing));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::ApplicationWorld);
  script.setRunsOnSubFrames(true);
  scripts().insert(script);
  // A page that starts a download gets nothing saved.
  connect(profile(), &QWebEngineProfile::downloadRequested, this,
          [](QWebEngineDownloadRequest* download) { download->cancel(); });
  // On the profile rather than the page: a worker the page starts is no page's.
  profile()->setUrlRequestInterceptor(new ResourceGuard(this, reports_.blocked));
  // The player's presses reach the view's focus proxy through the application; the view may
  // replace its focus proxy, so the filter is the application's.
  qApp->installEventFilter(this);
  connect(this, &QWebEnginePage::loadingChanged, this,
          [this](const QWebEngineLoadingInfo& loading) { LoadingChanged(loading); });
}

void NewsWebPage::SetOfflinePage(const OfflineLook& look, const QString& picturePath) {
  offlineHtml_ = QString::fromStdString(OfflinePageHtml(look, PictureAsData(picturePath)));
}

void NewsWebPage::LoadingChanged(const QWebEngineLoadingInfo& loading) {
  if (loading.url().scheme() == QLatin1String("data")) {  // the offline page itself
    if (showsOffline_ && loading.status() == QWebEngineLoadingInfo::LoadSucceededStatus &&
        reports_.offline) {
      reports_.offline(offlineFor_);
    }
    return;
  }
  if (loading.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
    showsOffline_ = false;
    offlinePending_ = false;
    return;
  }
  constexpr int kAborted = -3;  // Chromium's ERR_ABORTED: another page was ordered meanwhile
  // A page that cannot be fetched: no connection, no such host, or the site answering with an
  // error status (its 404 or 503 page is the web server's, not news). A load the launcher
  // stopped by ordering another page is not one.
  const bool errorStatus = loading.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain &&
                           loading.errorCode() >= 400;
  const bool failed = loading.status() == QWebEngineLoadingInfo::LoadFailedStatus ||
                      (loading.status() == QWebEngineLoadingInfo::LoadSucceededStatus &&
                       (errorStatus || loading.isErrorPage()));
  if (!failed || loading.errorCode() == kAborted || offlineHtml_.isEmpty()) return;
  offlinePending_ = true;
  showsOffline_ = true;
  offlineFor_ = loading.url();
  setHtml(offlineHtml_);
}

NewsWebPage::~NewsWebPage() { profile()->setUrlRequestInterceptor(nullptr); }

bool NewsWebPage::MayLoad(const QUrl& resource) const {
  // Inline data and what the page's scripts made in memory come from no server.
  if (resource.scheme() == QLatin1String("data") || resource.scheme() == QLatin1String("blob")) {
    return true;
  }
  return ResourceAllowed(Encoded(site_), newsHosts_, Encoded(resource));
}

void NewsWebPage::Follow(const QUrl& link) {
  switch (DecideLink(Encoded(site_), Encoded(link))) {
    case LinkAction::OpenInNewsArea:
      load(link);
      break;
    case LinkAction::OpenInBrowser:
      SendOut(link);
      break;
    case LinkAction::Refuse:
      break;
  }
}

bool NewsWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  // The offline page is the page's own, not a link.
  if (offlinePending_ && isMainFrame && url.scheme() == QLatin1String("data")) {
    offlinePending_ = false;
    return true;
  }
  // Frames too: another site's page in a frame would be inside the launcher all the same.
  const LinkAction action = DecideLink(Encoded(site_), Encoded(url));
  if (action == LinkAction::OpenInNewsArea) return true;
  if (action == LinkAction::OpenInBrowser) {
    // A script's move and its click on a link are reported as a click too: the player's own
    // press tells them apart (SendOut). A page that is redirected elsewhere, or sends a form
    // there, just stays where it is.
    if (type == NavigationTypeLinkClicked) {
      SendOut(url);
    } else if (reports_.refused) {
      reports_.refused(url, QStringLiteral("not-a-link"));
    }
  }
  return false;
}

QWebEnginePage* NewsWebPage::createWindow(WebWindowType) { return new LinkCatcher(this); }

void NewsWebPage::SendOut(const QUrl& link) {
  switch (outgoing_.Admit(OutgoingLinks::Clock::now())) {
    case OutgoingLinks::Verdict::Send:
      if (reports_.open) reports_.open(link);
      break;
    case OutgoingLinks::Verdict::NotPressed:
      if (reports_.refused) reports_.refused(link, QStringLiteral("unasked"));
      break;
    case OutgoingLinks::Verdict::TooSoon:
      if (reports_.refused) reports_.refused(link, QStringLiteral("too-soon"));
      break;
  }
}

bool NewsWebPage::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      // The input reaches the view's focus proxy first, which hands it on to the web engine's
      // own objects. Only the address is compared: the application's filter sees every object,
      // the web engine's among them, which are nothing to call into.
      if (view_ != nullptr && (watched == view_ || watched == view_->focusProxy())) {
        outgoing_.Pressed(OutgoingLinks::Clock::now());
      }
      break;
    default:
      break;
  }
  return QWebEnginePage::eventFilter(watched, event);
}

}  // namespace ui
