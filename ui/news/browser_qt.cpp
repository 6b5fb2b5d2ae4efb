#include "ui/news/browser_qt.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>
#include <QTimer>
#include <string>
#include <utility>

#include "platform/log/log.h"
#include "platform/text/translate.h"
#include "ui/news/news_text_view_qt.h"
#include "ui/picture_file_qt.h"
#include "update/controller/launcher_view.h"

namespace ui {

namespace {

// How long a waking page may take to load before its picture gives way anyway, and how long
// a page being put to sleep may take to hand over its picture before it is ended without.
constexpr int kWakeLimitMs = 3000;
constexpr int kPictureLimitMs = 3000;
// How long after the page fell asleep an activation may still be the one of the press on
// Play that put it to sleep.
constexpr qint64 kPressActivationMs = 1000;
// How long the web engine's process may take to end once told to, before it is killed.
constexpr int kEndLimitMs = 3000;

QString PageProgram() {
#ifdef Q_OS_WIN
  return QCoreApplication::applicationDirPath() + QStringLiteral("/veyrmoor-news.exe");
#else
  return QCoreApplication::applicationDirPath() + QStringLiteral("/veyrmoor-news");
#endif
}

std::string ColourName(QColor colour) { return colour.name(QColor::HexRgb).toStdString(); }

void SendLine(QProcess* process, const QString& line) {
  process->write((line + QLatin1Char('\n')).toUtf8());
}

}  // namespace

Browser::Browser(QWidget* parent) : QWidget(parent) {
  // A blank page's white until the view is there, as a browser shows before its first page.
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  setAutoFillBackground(true);
  picture_ = new QLabel(this);
  picture_->hide();
  window()->installEventFilter(this);
}

Browser::~Browser() {
  // The page's process goes before the window it draws into.
  if (process_ != nullptr) {
    platform::LogInfo("news program ends with the window");
    process_->disconnect(this);
    process_->closeWriteChannel();
    if (!process_->waitForFinished(1000)) process_->kill();
  }
  if (!picturePath_.isEmpty()) QFile::remove(picturePath_);
}

void Browser::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  // Once this first paint is on the screen (the window's paint finishes before the next turn
  // of the loop), the view is created.
  if (!viewRequested_) {
    viewRequested_ = true;
    QTimer::singleShot(0, this, [this] { CreateView(); });
  }
}

void Browser::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (host_ != nullptr) host_->setGeometry(rect());
  if (textView_ != nullptr) textView_->setGeometry(rect());
  picture_->setGeometry(rect());
  if (process_ != nullptr) {
    SendLine(process_, QStringLiteral("resize %1 %2").arg(width()).arg(height()));
  }
}

void Browser::CreateView() {
#ifdef VEYRMOOR_NEWS_HELPER
  // Both are windows of their own: the page's process draws into the host, and the picture
  // must be able to lie above it.
  host_ = new QWidget(this);
  host_->setAttribute(Qt::WA_NativeWindow);
  host_->setGeometry(rect());
  host_->show();
  picture_->setAttribute(Qt::WA_NativeWindow);
  StartPageProcess();
#else
  UseTextView();
#endif
}

void Browser::StartPageProcess() {
  auto* process = new QProcess(this);
  process_ = process;
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  connect(process, &QProcess::readyReadStandardOutput, this, [this] { ReadPageProcess(); });
  // A process that cannot start, or ends unasked, leaves the news to the rich-text view.
  const auto lost = [this, process] {
    if (process != process_) return;
    platform::LogWarning("news program lost (" + process->errorString().toStdString() +
                         "): the text view takes over");
    process_ = nullptr;
    process->deleteLater();
    UseTextView();
  };
  connect(process, &QProcess::errorOccurred, this, [lost](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) lost();
  });
  connect(process, &QProcess::finished, this, lost);
  platform::LogInfo("news program starts: " + PageProgram().toStdString());
  QStringList arguments = {QStringLiteral("--parent"), QString::number(host_->winId()),
                           QStringLiteral("--size"),
                           QStringLiteral("%1x%2").arg(width()).arg(height())};
  for (const std::string& host : newsHosts_) {
    arguments << QStringLiteral("--news-host") << QString::fromStdString(host);
  }
  const OfflineLook offline = Offline();
  arguments << QStringLiteral("--offline-text") << QString::fromStdString(offline.text)
            << QStringLiteral("--offline-colours")
            << QString::fromStdString(offline.background + "," + offline.foreground);
  if (const QString picture = OfflinePicture(); !picture.isEmpty()) {
    arguments << QStringLiteral("--offline-picture") << picture;
  }
  process->start(PageProgram(), arguments);
  if (!asleep_) Load();
}

OfflineLook Browser::Offline() {
  OfflineLook look;
  look.text = platform::Tr("News", "Не удалось загрузить новости.");
  // The skin's colours: the background picture's average, with black or white text on it,
  // whichever reads better. Without the picture, dark grey and near white.
  QColor background(0x20, 0x20, 0x20);
  try {
    const QImage skin = LoadPicture(update::kBackgroundPicture);
    background =
        skin.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(0, 0);
  } catch (const PictureLoadError&) {
  }
  look.background = ColourName(background);
  look.foreground = ColourName(background.lightness() < 128 ? QColor(0xf0, 0xf0, 0xf0)
                                                            : QColor(0x10, 0x10, 0x10));
  return look;
}

QString Browser::OfflinePicture() {
  const QFileInfo file(NativeFileName(update::kNewsOfflinePicture));
  return file.isFile() ? file.absoluteFilePath() : QString();
}

void Browser::ReadPageProcess() {
  QProcess* process = process_;
  if (process == nullptr) return;
  while (process == process_ && process->canReadLine()) {
    const QString line = QString::fromUtf8(process->readLine()).trimmed();
    if (line == QLatin1String("picture")) {
      // Woken again before the picture came, the page stays as it is.
      if (asleep_) ShowPicture(picturePath_);
      QFile::remove(picturePath_);
      picturePath_.clear();
      if (asleep_) EndPageProcess();
    } else if (line.startsWith(QLatin1String("loaded ")) && !asleep_) {
      picture_->hide();  // the woken page is back
      if (line.startsWith(QLatin1String("loaded failed "))) {
        // The player sees the offline page; support sees which page could not be had.
        platform::LogWarning("news page not loaded, the offline page shown instead: " +
                             platform::AddressForLog(line.mid(14).toStdString()));
      }
    } else if (line.startsWith(QLatin1String("open "))) {
      OpenLink(line.mid(5));
    } else if (line.startsWith(QLatin1String("menu ")) && menuOpener_) {
      const QStringList at = line.split(' ');
      bool x = false;
      bool y = false;
      const QPoint point(at.value(1).toInt(&x), at.value(2).toInt(&y));
      // Only a point of the news area: the page's program is not trusted to place menus.
      if (x && y && rect().contains(point)) menuOpener_(mapToGlobal(point));
    } else if (line.startsWith(QLatin1String("refused "))) {
      const QStringList parts = line.split(' ');
      const QString why = parts.value(1);
      const std::string reason = why == QLatin1String("unasked")    ? "no press of the player's"
                                 : why == QLatin1String("too-soon") ? "one a second at most"
                                                                    : "a redirect, form or frame";
      LogWithin(refusalLines_, platform::LogLevel::Warning,
                "news link not opened (" + reason +
                    "): " + platform::AddressForLog(parts.value(2).toStdString()));
    } else if (line.startsWith(QLatin1String("blocked ")) &&
               platform::LogEnabled(platform::LogLevel::Debug)) {
      LogWithin(blockedLines_, platform::LogLevel::Debug,
                "news page: another site's resource not loaded: " +
                    platform::AddressForLog(line.mid(8).toStdString()));
    }
  }
}

void Browser::OpenLink(const QString& address) {
  // A link the player clicked that leaves the update site. The launcher decides again: the
  // page's program may not be trusted to have asked for a web page only, nor to keep to one a
  // second.
  const QUrl link(address, QUrl::StrictMode);
  const std::string logged = platform::AddressForLog(address.toStdString());
  if (DecideNewsLink(address_, link) != LinkAction::OpenInBrowser) {
    LogWithin(refusalLines_, platform::LogLevel::Warning,
              "news link not opened (not another site's web page): " + logged);
  } else if (outgoing_.Admit(OutgoingLinks::Clock::now(), false) != OutgoingLinks::Verdict::Send) {
    LogWithin(refusalLines_, platform::LogLevel::Warning,
              "news link not opened (one a second at most): " + logged);
  } else {
    platform::LogInfo("news link opened in the player's browser: " + logged);
    opener_(link);
  }
}

void Browser::LogWithin(LogLineBudget& budget, platform::LogLevel level, const std::string& text) {
  if (!budget.Take(OutgoingLinks::Clock::now())) return;
  std::string line = text;
  if (const std::size_t leftOut = budget.TakeLeftOut(); leftOut > 0) {
    line += " (and " + std::to_string(leftOut) + " like it just before, not written)";
  }
  platform::Log(level, line);
}

void Browser::EndPageProcess() {
  QProcess* process = process_;
  if (process == nullptr) return;
  process_ = nullptr;
  process->disconnect(this);
  platform::LogInfo("news program ends");
  connect(process, &QProcess::finished, process, &QObject::deleteLater);
  // The end of its orders ends it; one that does not listen is killed.
  process->closeWriteChannel();
  QTimer::singleShot(kEndLimitMs, process, [process] { process->kill(); });
}

void Browser::SetLinkOpener(LinkOpener opener) {
  opener_ = std::move(opener);
  if (textView_ != nullptr) static_cast<NewsTextView*>(textView_)->SetLinkOpener(opener_);
}

void Browser::AllowNewsHosts(std::vector<std::string> hosts) {
  newsHosts_ = std::move(hosts);
  if (textView_ != nullptr) static_cast<NewsTextView*>(textView_)->AllowNewsHosts(newsHosts_);
}

void Browser::UseTextView() {
  if (textView_ != nullptr) return;
  auto* view = new NewsTextView(this);
  textView_ = view;
  view->SetLinkOpener(opener_);
  view->AllowNewsHosts(newsHosts_);
  view->SetOfflinePage(Offline(), OfflinePicture());
  view->setGeometry(rect());
  view->show();
  view->raise();
  picture_->hide();
  asleep_ = false;
  Load();
}

void Browser::Load() {
  if (address_.isEmpty()) return;
  if (textView_ != nullptr) {
    static_cast<NewsTextView*>(textView_)->Navigate(address_);
  } else if (process_ != nullptr) {
    SendLine(process_, QStringLiteral("navigate ") + address_.toString(QUrl::FullyEncoded));
  }
}

void Browser::Navigate(const std::string& url) {
  address_ = QUrl(QString::fromStdString(url));
  if (!asleep_) Load();
}

void Browser::Sleep() {
  // The rich-text page holds a few megabytes in this process; nothing worth giving back.
  if (asleep_ || process_ == nullptr) return;
  asleep_ = true;
  platform::LogInfo("news page sleeps");
  left_ = false;
  sleptAt_.start();
  // The picture's file is made here, new and only the player's, so that nobody else on the
  // machine can have put a file or a link in its place for the news program to write through.
  QTemporaryFile file(QDir::temp().filePath(QStringLiteral("veyrmoor-news-XXXXXX.png")));
  file.setAutoRemove(false);
  picturePath_ = file.open() ? file.fileName() : QString();
  if (picturePath_.isEmpty()) {
    EndPageProcess();
    return;
  }
  SendLine(process_, QStringLiteral("picture ") + picturePath_);
  // A page that does not answer is ended without its picture: the memory matters more.
  QProcess* process = process_;
  QTimer::singleShot(kPictureLimitMs, this, [this, process] {
    if (!asleep_ || process_ != process) return;
    QFile::remove(picturePath_);
    picturePath_.clear();
    EndPageProcess();
  });
}

void Browser::Hold() {
  held_ = true;
  QPointer<QProcess> process = process_;
  if (process == nullptr) return;  // the rich-text view, or a page already ended
  Sleep();
  // The picture's answer is read (and the process told to end) as it comes in.
  QElapsedTimer waited;
  waited.start();
  while (process != nullptr && process_ == process && waited.elapsed() < kPictureLimitMs) {
    if (!process->waitForReadyRead(static_cast<int>(kPictureLimitMs - waited.elapsed())) &&
        process->state() == QProcess::NotRunning) {
      break;
    }
  }
  if (process != nullptr && process_ == process) {
    QFile::remove(picturePath_);
    picturePath_.clear();
    EndPageProcess();
  }
  if (process != nullptr && process->state() != QProcess::NotRunning &&
      !process->waitForFinished(kEndLimitMs)) {
    process->kill();
    process->waitForFinished(kEndLimitMs);
  }
}

void Browser::Release() {
  if (!held_) return;
  held_ = false;
  if (asleep_) Wake();
}

void Browser::ShowPicture(const QString& path) {
  const QPixmap look(path);
  if (look.isNull()) return;
  picture_->setPixmap(look);
  picture_->setGeometry(rect());
  picture_->show();
  picture_->raise();
}

void Browser::Wake() {
  asleep_ = false;
  platform::LogInfo("news page wakes");
  // The picture stays until the page has loaded again, so the news area never flashes blank.
  if (process_ == nullptr) StartPageProcess();
  QTimer::singleShot(kWakeLimitMs, picture_, [this] {
    if (!asleep_) picture_->hide();
  });
}

bool Browser::eventFilter(QObject* watched, QEvent* event) {
  // The player comes back when the window is activated after it has lost the activation
  // while the page slept (to the game, as a rule), or when the game took it before. The
  // activation that a press on Play brings to an inactive window may arrive just after the
  // press, and is not a return.
  if (watched == window() && asleep_ && !held_) {
    if (event->type() == QEvent::WindowDeactivate) {
      left_ = true;
    } else if (event->type() == QEvent::WindowActivate &&
               (left_ || sleptAt_.elapsed() > kPressActivationMs)) {
      Wake();
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace ui
