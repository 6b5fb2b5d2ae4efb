#include "ui/news/news_text_view_qt.h"

#include <QBuffer>
#include <QImageReader>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTextDocument>
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/log/log.h"
#include "platform/net/http.h"
#include "platform/process/thread_name.h"

namespace ui {

namespace {

// A page or picture larger than this is not news; it would only fill the player's memory.
constexpr std::size_t kLargestResource = 16 * 1024 * 1024;
// Pictures beyond these are left out of the page.
constexpr int kMostPictures = 64;

class LimitedSink : public platform::HttpSink {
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

QByteArray Get(platform::HttpClient& client, const QUrl& address) {
  LimitedSink sink;
  client.Get(address.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded).toStdString(),
             sink);
  return sink.Data();
}

// The page's own <meta charset> when it names one the system knows; UTF-8 otherwise.
QString DecodePage(const QByteArray& bytes) {
  QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
  if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
  return decoder.decode(bytes);
}

// A picture's size as its <img> element gives it: a number of pixels, or 0 (none, a
// percentage, or something else a layout would not read as pixels).
int PixelsOf(const QString& value) {
  static const QRegularExpression kPixels(R"re(^\s*(\d{1,6})\s*(?:px)?\s*$)re",
                                          QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = kPixels.match(value);
  return match.hasMatch() ? match.captured(1).toInt() : 0;
}

struct PictureElement {
  QString source;
  QSize given{0, 0};  // width and height as the element gives them, 0 where it does not
};

std::vector<PictureElement> PictureElements(const QString& html) {
  static const QRegularExpression kElement(R"re(<img\b([^>]*)>)re",
                                           QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression kAttribute(
      R"re((?:^|\s)(src|width|height)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>"']+)))re",
      QRegularExpression::CaseInsensitiveOption);
  std::vector<PictureElement> elements;
  for (auto element = kElement.globalMatch(html); element.hasNext();) {
    const QString attributes = element.next().captured(1);
    PictureElement picture;
    bool hasSource = false;
    for (auto attribute = kAttribute.globalMatch(attributes); attribute.hasNext();) {
      const QRegularExpressionMatch found = attribute.next();
      const QString name = found.captured(1).toLower();
      const QString value = found.captured(2) + found.captured(3) + found.captured(4);
      // The first of a repeated attribute counts, as in a browser.
      if (name == QLatin1String("src") && !hasSource) {
        picture.source = value.trimmed();
        hasSource = true;
      } else if (name == QLatin1String("width") && picture.given.width() == 0) {
        picture.given.setWidth(PixelsOf(value));
      } else if (name == QLatin1String("height") && picture.given.height() == 0) {
        picture.given.setHeight(PixelsOf(value));
      }
    }
    if (hasSource) elements.push_back(picture);
  }
  return elements;
}

std::int64_t BytesOf(QSize size) {
  return std::int64_t{size.width()} * size.height() * 4;  // 32 bits a pixel, as shown
}

// The size to decode a picture of natural size at: the size its element gives (one side
// given, the other follows the picture's shape), no wider than the news area and never larger
// than the picture itself, which the view stretches to the given size when it draws.
QSize DecodeSize(QSize natural, QSize given, int widest) {
  QSize shown = natural;
  if (given.width() > 0 && given.height() > 0) {
    shown = given;
  } else if (given.width() > 0) {
    shown = QSize(given.width(), static_cast<int>(std::int64_t{natural.height()} * given.width() /
                                                  std::max(1, natural.width())));
  } else if (given.height() > 0) {
    shown = QSize(static_cast<int>(std::int64_t{natural.width()} * given.height() /
                                   std::max(1, natural.height())),
                  given.height());
  }
  if (shown.width() > widest) {
    shown = QSize(widest, static_cast<int>(std::int64_t{shown.height()} * widest /
                                           std::max(1, shown.width())));
  }
  return shown.boundedTo(natural).expandedTo(QSize(1, 1));
}

// What decoding costs on the way, beyond the result: Qt's PNG reader shrinks 8-bit RGB(A)
// pictures that are not interlaced line by line as it reads them, and its JPEG reader reads at
// an eighth, a quarter or a half of the size; every other picture is decoded whole first (and
// converted for scaling).
std::int64_t DecodingCost(const QByteArray& format, const QByteArray& bytes, QSize natural,
                          QSize decoded) {
  const std::int64_t result = BytesOf(decoded);
  if (format == "png" && bytes.size() > 28 && bytes.mid(12, 4) == "IHDR") {
    const auto depth = static_cast<unsigned char>(bytes[24]);
    const auto colour = static_cast<unsigned char>(bytes[25]);
    const auto interlace = static_cast<unsigned char>(bytes[28]);
    if (depth == 8 && (colour == 2 || colour == 6) && interlace == 0) return result;
  }
  if (format == "jpeg") {
    const QSize eighth((natural.width() + 7) / 8, (natural.height() + 7) / 8);
    return std::max(result * 4, BytesOf(eighth));
  }
  return BytesOf(natural) * 2;
}

// Decoding on the way may take this much for one picture, however small the result.
constexpr std::int64_t kLargestDecoding = 32 * 1024 * 1024;

// Where the offline page's picture is found (loadResource).
const QUrl kOfflinePicture(QStringLiteral("veyrmoor-offline:picture"));

// The picture formats the news page may use; the decoders of others are not exposed to it.
bool NewsPictureFormat(const QByteArray& format) {
  return format == "png" || format == "jpeg" || format == "gif" || format == "bmp" ||
         format == "webp";
}

// Decodes bytes at the size the page shows them, if that fits in what is left of the budget;
// a null picture otherwise.
QImage DecodePicture(const QByteArray& bytes, QSize given, const PictureLimits& limits,
                     std::int64_t left) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.format();
  const QSize natural = reader.size();
  if (!NewsPictureFormat(format) || !natural.isValid() || natural.isEmpty()) return {};
  const QSize decoded = DecodeSize(natural, given, limits.widest);
  if (BytesOf(decoded) > left || DecodingCost(format, bytes, natural, decoded) > kLargestDecoding) {
    return {};
  }
  // Whatever the header said, the decoder allocates no more than this.
  reader.setAllocationLimit(static_cast<int>(kLargestDecoding / (1024 * 1024)));
  if (decoded != natural) reader.setScaledSize(decoded);
  QImage image = reader.read();
  if (image.isNull() || image.sizeInBytes() > left) return {};
  return image;
}

}  // namespace

NewsTextView::Page FetchNewsPage(platform::HttpClient& client, const QUrl& address,
                                 const PictureLimits& limits,
                                 const std::vector<std::string>& newsHosts) {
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
  QSet<QUrl> seen;
  std::int64_t left = limits.budget;
  for (const PictureElement& element : PictureElements(page.html)) {
    if (seen.size() >= kMostPictures) break;
    const QUrl picture = address.resolved(QUrl(element.source));
    if (!Fetchable(picture) || seen.contains(picture)) continue;
    seen.insert(picture);
    const std::string pictureAddress = picture.toString(QUrl::FullyEncoded).toStdString();
    if (!ResourceAllowed(address.toString(QUrl::FullyEncoded).toStdString(), newsHosts,
                         pictureAddress)) {
      platform::LogDebug("news page: another site's picture not loaded: " +
                         platform::AddressForLog(pictureAddress));
      continue;
    }
    if (client.Aborted()) break;
    try {
      // A picture that does not fit in what is left of the budget keeps its place empty;
      // smaller ones after it may still fit.
      QImage image = DecodePicture(Get(client, picture), element.given, limits, left);
      if (image.isNull()) continue;
      left -= image.sizeInBytes();
      page.images.emplace(picture, std::move(image));
    } catch (const std::exception&) {
      // A missing picture leaves its place empty, the rest of the page still shows.
    }
  }
  return page;
}

NewsTextView::NewsTextView(QWidget* parent) : QTextBrowser(parent) {
  // Every link goes through the news links' rule: QTextBrowser would follow any address
  // itself, files and all, and hand the rest to the system.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setFrameShape(QFrame::NoFrame);
  // No menu of its own (Copy, Select All): a right click goes on to the window, whose menu
  // opens as anywhere else on it.
  setContextMenuPolicy(Qt::NoContextMenu);
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) { OpenLink(link); });
}

NewsTextView::~NewsTextView() {
  for (const auto& fetch : fetches_) fetch->client->Abort();
  for (const auto& fetch : fetches_) fetch->thread.join();
}

void NewsTextView::SetOfflinePage(const OfflineLook& look, const QString& picturePath) {
  offlineLook_ = look;
  offlinePicture_ = QImage();
  if (!picturePath.isEmpty()) {
    QImageReader reader(picturePath, "png");
    // A skin's picture of the news area's size; nothing larger is decoded.
    reader.setAllocationLimit(static_cast<int>(kLargestDecoding / (1024 * 1024)));
    offlinePicture_ = reader.read();
  }
  hasOfflinePage_ = true;
}

void NewsTextView::Navigate(const QUrl& address) {
  site_ = address;
  Load(address);
}

void NewsTextView::Load(const QUrl& address) {
  address_ = address;
  ReapFinishedFetches();
  for (const auto& fetch : fetches_) fetch->client->Abort();

  PictureLimits limits;
  // The width the page's text runs in; a view not laid out yet has no useful one.
  const int lineWidth = viewport()->width() - 2 * static_cast<int>(document()->documentMargin());
  limits.widest = std::clamp(lineWidth, 320, 2048);
  auto fetch = std::make_unique<Fetch>();
  fetch->client = std::make_unique<platform::HttpClient>();
  Fetch* running = fetch.get();
  fetch->thread = std::thread([this, running, address, limits, hosts = newsHosts_] {
    // The page and its pictures are fetched and decoded here.
    platform::NameCurrentThread("news fetch");
    auto page =
        std::make_shared<const Page>(FetchNewsPage(*running->client, address, limits, hosts));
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
    if (shown_->address.hasFragment()) scrollToAnchor(shown_->address.fragment());
    return;
  }
  platform::LogWarning("news page not loaded, the offline page shown instead: " +
                       platform::AddressForLog(shown_->address.toString().toStdString()));
  if (hasOfflinePage_) {
    // The picture fills the news area as the operator drew it for it.
    const int margin = 2 * static_cast<int>(document()->documentMargin());
    offlineShown_ = offlinePicture_.isNull()
                        ? QImage()
                        : offlinePicture_.scaled(viewport()->size() - QSize(margin, margin),
                                                 Qt::KeepAspectRatio, Qt::SmoothTransformation);
    setHtml(QString::fromStdString(OfflinePageHtml(
        offlineLook_,
        offlineShown_.isNull() ? std::string() : kOfflinePicture.toString().toStdString())));
  } else {
    clear();
  }
}

QVariant NewsTextView::loadResource(int type, const QUrl& name) {
  if (type != QTextDocument::ImageResource || shown_ == nullptr) return {};
  if (name == kOfflinePicture && !shown_->fetched) return offlineShown_;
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
  switch (DecideNewsLink(site_, target)) {
    case LinkAction::OpenInNewsArea:
      Load(target);
      break;
    case LinkAction::OpenInBrowser:
      opener_(target);
      break;
    case LinkAction::Refuse:
      break;  // not a web page: nothing leaves the launcher for it
  }
}

}  // namespace ui
