#pragma once
// The news page without a web engine: the page and its pictures are fetched with the
// launcher's own HTTP client, off the window's thread, and shown as rich text. It costs a few
// megabytes where Chromium costs hundreds, and works where Qt WebEngine is not available.
// Links open in the system's browser.
#include <QImage>
#include <QTextBrowser>
#include <QUrl>
#include <QVariant>
#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace platform {

class HttpClient;

class NewsTextView : public QTextBrowser {
 public:
  explicit NewsTextView(QWidget* parent = nullptr);
  // Aborts the fetches still running and waits for them: they end within a second.
  ~NewsTextView() override;

  // Starts fetching address; the page replaces the shown one when it has arrived with its
  // pictures. A page that cannot be fetched leaves the view empty. A later call wins.
  void Navigate(const QUrl& address);
  QUrl Address() const { return address_; }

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
    std::unique_ptr<HttpClient> client;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void Show(std::shared_ptr<const Page> page);
  void OpenLink(const QUrl& link);
  void ReapFinishedFetches();

  QUrl address_;
  std::shared_ptr<const Page> shown_;
  std::vector<std::unique_ptr<Fetch>> fetches_;
};

// Fetches address and the pictures its <img> elements name with client (on the calling
// thread). Shared with tests.
NewsTextView::Page FetchNewsPage(HttpClient& client, const QUrl& address);

}  // namespace platform
