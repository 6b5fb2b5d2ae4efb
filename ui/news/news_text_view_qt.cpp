#include "ui/news/news_text_view_qt.h"

#include <QDesktopServices>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTextDocument>
#include <stdexcept>
#include <utility>

#include "platform/net/http.h"

namespace platform {

namespace {

// A page or picture larger than this is not news; it would only fill the player's memory.
constexpr std::size_t kLargestResource = 16 * 1024 * 1024;
// Pictures beyond these are left out of the page.
constexpr int kMostPictures = 64;

class LimitedSink : public HttpSink {
 public:
  void Write(const char* data, std::size_t size) override {
    if (data_.size() + size > kLargestResource) throw std::length_error("too large");
    data_.append(data, static_cast<qsizetype>(size));
  }
  const QByteArray& Data() const { return data_; }

 private:
  QByteArray data_;
};

bool Fetchable(const QUrl& address) {
  return address.isValid() && (address.scheme() == "http" || address.scheme() == "https");
}

QByteArray Get(HttpClient& client, const QUrl& address) {
  LimitedSink sink;
  client.Get(address.toString(QUrl::FullyEncoded).toStdString(), sink);
  return sink.Data();
}

// The page's own <meta charset> when it names one the system knows; UTF-8 otherwise.
QString DecodePage(const QByteArray& bytes) {
  QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
  if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
  return decoder.decode(bytes);
}

}  // namespace

NewsTextView::Page FetchNewsPage(HttpClient& client, const QUrl& address) {
  NewsTextView::Page page;
  page.address = address;
  if (!Fetchable(address)) return page;
  try {
    page.html = DecodePage(Get(client, address));
    page.fetched = true;
  } catch (const std::exception&) {
    // An aborted, missing or broken page: the view stays empty, as a browser's would.
    return page;
  }
  static const QRegularExpression kImage(
      R"re(<img\b[^>]*?\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re",
      QRegularExpression::CaseInsensitiveOption);
  QSet<QUrl> seen;
  for (auto match = kImage.globalMatch(page.html);
       match.hasNext() && seen.size() < kMostPictures;) {
    const QRegularExpressionMatch found = match.next();
    const QString source = found.captured(1) + found.captured(2) + found.captured(3);
    const QUrl picture = address.resolved(QUrl(source.trimmed()));
    if (!Fetchable(picture) || seen.contains(picture)) continue;
    seen.insert(picture);
    if (client.Aborted()) break;
    try {
      QImage image = QImage::fromData(Get(client, picture));
      if (!image.isNull()) page.images.emplace(picture, std::move(image));
    } catch (const std::exception&) {
      // A missing picture leaves its place empty, the rest of the page still shows.
    }
  }
  return page;
}

NewsTextView::NewsTextView(QWidget* parent) : QTextBrowser(parent) {
  // Links are the player's to follow in a real browser; this view shows only the pages the
  // launcher points it at.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setFrameShape(QFrame::NoFrame);
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) { OpenLink(link); });
}

NewsTextView::~NewsTextView() {
  for (const auto& fetch : fetches_) fetch->client->Abort();
  for (const auto& fetch : fetches_) fetch->thread.join();
}

void NewsTextView::Navigate(const QUrl& address) {
  address_ = address;
  ReapFinishedFetches();
  for (const auto& fetch : fetches_) fetch->client->Abort();

  auto fetch = std::make_unique<Fetch>();
  fetch->client = std::make_unique<HttpClient>();
  Fetch* running = fetch.get();
  fetch->thread = std::thread([this, running, address] {
    auto page = std::make_shared<const Page>(FetchNewsPage(*running->client, address));
    if (!running->client->Aborted()) {
      // Queued to the window's thread; dropped there if the view has gone meanwhile (it
      // cannot go before this thread is joined).
      QMetaObject::invokeMethod(
          this, [this, page] { Show(page); }, Qt::QueuedConnection);
    }
    running->done = true;
  });
  fetches_.push_back(std::move(fetch));
}

void NewsTextView::ReapFinishedFetches() {
  for (auto it = fetches_.begin(); it != fetches_.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      it = fetches_.erase(it);
    } else {
      ++it;
    }
  }
}

void NewsTextView::Show(std::shared_ptr<const Page> page) {
  ReapFinishedFetches();
  if (page->address != address_) return;  // a later Navigate has taken its place
  shown_ = std::move(page);
  // setHtml clears the document and its cached pictures; loadResource hands out the new ones.
  document()->setBaseUrl(shown_->address);
  if (shown_->fetched) {
    setHtml(shown_->html);
  } else {
    clear();
  }
}

QVariant NewsTextView::loadResource(int type, const QUrl& name) {
  if (type != QTextDocument::ImageResource || shown_ == nullptr) return {};
  const auto found = shown_->images.find(shown_->address.resolved(name));
  if (found == shown_->images.end()) return {};
  return found->second;
}

void NewsTextView::OpenLink(const QUrl& link) {
  const QUrl target = address_.resolved(link);
  if (target.adjusted(QUrl::RemoveFragment) == address_.adjusted(QUrl::RemoveFragment) &&
      target.hasFragment()) {
    scrollToAnchor(target.fragment());
    return;
  }
  QDesktopServices::openUrl(target);
}

}  // namespace platform
