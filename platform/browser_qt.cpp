#include "platform/browser_qt.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QTimer>

#ifdef VEYRMOOR_HAVE_WEBENGINE
#include <QOpenGLWidget>
#include <QWebEngineView>
#else
#include "platform/news_text_view_qt.h"
#endif

namespace platform {

namespace {

#ifdef VEYRMOOR_HAVE_WEBENGINE
using NewsView = QWebEngineView;
// How long a waking page may take to load before its picture gives way anyway.
constexpr int kWakeLimitMs = 3000;
#else
using NewsView = NewsTextView;
#endif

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
#ifdef VEYRMOOR_HAVE_WEBENGINE
  // The web view draws through OpenGL. A window that takes such a child only after it is on
  // the screen is made anew: a new native window, a flash, and clicks aimed at the old one
  // lost. A hidden OpenGL child from the start gives the window that kind of surface at once.
  // (Qt's offscreen platform, for tests without a display, has no OpenGL to give.)
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
    (new QOpenGLWidget(this))->hide();
  }
#endif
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
  if (view_ != nullptr) view_->setGeometry(rect());
  picture_->setGeometry(rect());
}

void Browser::CreateView() {
  view_ = new NewsView(this);
  view_->setGeometry(rect());
  view_->lower();  // beneath the sleeping page's picture while it loads again
  view_->show();
  if (!asleep_) Load();
}

void Browser::Load() {
  if (view_ == nullptr || address_.isEmpty()) return;
#ifdef VEYRMOOR_HAVE_WEBENGINE
  static_cast<QWebEngineView*>(view_)->load(address_);
#else
  static_cast<NewsTextView*>(view_)->Navigate(address_);
#endif
}

void Browser::Navigate(const std::string& url) {
  address_ = QUrl(QString::fromStdString(url));
  if (!asleep_) Load();
}

void Browser::Sleep() {
#ifdef VEYRMOOR_HAVE_WEBENGINE
  if (asleep_ || view_ == nullptr) return;
  asleep_ = true;
  picture_->setPixmap(view_->grab());
  picture_->show();
  picture_->raise();
  // The view goes, with its page: its renderer process ends. (A page only discarded through
  // its lifecycle state is given a fresh renderer of about the same size at once.)
  delete view_;
  view_ = nullptr;
#else
  // The rich-text page holds a few megabytes in this process; nothing worth giving back.
#endif
}

void Browser::Wake() {
#ifdef VEYRMOOR_HAVE_WEBENGINE
  asleep_ = false;
  CreateView();
  // The picture stays until the page has loaded again, so the news area never flashes blank.
  const auto showPage = [this] {
    if (!asleep_) picture_->hide();
  };
  connect(static_cast<QWebEngineView*>(view_), &QWebEngineView::loadFinished, picture_, showPage,
          Qt::SingleShotConnection);
  QTimer::singleShot(kWakeLimitMs, picture_, showPage);
#endif
}

bool Browser::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window() && event->type() == QEvent::WindowActivate && asleep_) Wake();
  return QWidget::eventFilter(watched, event);
}

}  // namespace platform
