#pragma once
// The news page without a web engine: the page and its pictures are fetched with the
// launcher's own HTTP client, off the window's thread, and shown as rich text. It costs a few
// megabytes where Chromium costs hundreds, and works where Qt WebEngine is not available.
// Links follow the news links' rule (ui/news/news_link.h): the update site's pages open here,
// other sites' in the player's browser, anything else nowhere. Pictures come only from the
// update site's host and the hosts the operator named (ResourceAllowed), as in the news
// program.
#include <QImage>
#include <QTextBrowser>
#include <QUrl>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ui/news/news_link_qt.h"
#include "ui/news/offline_page.h"

namespace platform {
class HttpClient;
}  // namespace platform

namespace ui {

// What the pictures of one page may cost. The page is not signed: a few small files can
// describe pictures of gigabytes, so each is decoded at the size it is shown (no wider than
// the news area) and all of a page's together stop at a budget.
struct PictureLimits {
  // Pictures shown wider than this are shrunk to it, keeping their shape.
  int widest = 617;
  // The decoded pictures of one page together: 24 MiB holds more than twenty pictures as wide
  // as the news area and square, or a dozen screens of them.
  std::int64_t budget = 24 * 1024 * 1024;
};

class NewsTextView : public QTextBrowser {
 public:
  explicit NewsTextView(QWidget* parent = nullptr);
  // Aborts the fetches still running and waits for them: they end within a second.
  ~NewsTextView() override;

  // Starts fetching address, a page the launcher chose; the folder it lies in is the update
  // site's for the links of this page and the pages they lead to. The page replaces the shown
  // one when it has arrived with its pictures. A page that cannot be fetched (no connection,
  // an error status) shows the offline page (SetOfflinePage), or leaves the view empty without
  // one. A later call wins.
  void Navigate(const QUrl& address);
  QUrl Address() const { return address_; }
  void SetLinkOpener(LinkOpener opener) { opener_ = std::move(opener); }
  // The hosts besides the update site's that pictures may come from (news_host=), for the
  // pages fetched from now on.
  void AllowNewsHosts(std::vector<std::string> hosts) { newsHosts_ = std::move(hosts); }
  // The page shown for a page that cannot be fetched: the picture in the PNG file picturePath
  // (empty for none; read here) or the look's text in its colours.
  void SetOfflinePage(const OfflineLook& look, const QString& picturePath);

  // What a fetch brings back, decoded on the fetching thread.
  struct Page {
    QUrl address;
    bool fetched = false;
    QString html;
    std::map<QUrl, QImage> images;  // by their resolved address
  };

 protected:
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  struct Fetch {
    std::unique_ptr<platform::HttpClient> client;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void Load(const QUrl& address);
  void Show(std::shared_ptr<const Page> page);
  void OpenLink(const QUrl& link);
  void ReapFinishedFetches();

  QUrl site_;
  QUrl address_;
  LinkOpener opener_ = OpenInSystemBrowser;
  std::vector<std::string> newsHosts_;
  std::shared_ptr<const Page> shown_;
  OfflineLook offlineLook_;
  QImage offlinePicture_;
  QImage offlineShown_;  // the picture at the size shown
  bool hasOfflinePage_ = false;
  std::vector<std::unique_ptr<Fetch>> fetches_;
};

// Fetches address and the pictures its <img> elements name with client (on the calling
// thread), decoding them within limits. Pictures are fetched only from address's own scheme,
// host and port and from newsHosts (ResourceAllowed). Shared with tests.
NewsTextView::Page FetchNewsPage(platform::HttpClient& client, const QUrl& address,
                                 const PictureLimits& limits = {},
                                 const std::vector<std::string>& newsHosts = {});

}  // namespace ui
