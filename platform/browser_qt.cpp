#include "platform/browser_qt.h"

#include <QUrl>
#include <QVBoxLayout>

#ifdef VEYRMOOR_HAVE_WEBENGINE
#include <QWebEngineView>
#else
#include <QTextBrowser>
#endif

namespace platform {

Browser::Browser(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
#ifdef VEYRMOOR_HAVE_WEBENGINE
  view_ = new QWebEngineView(this);
#else
  auto* view = new QTextBrowser(this);
  view->setOpenExternalLinks(true);
  view_ = view;
#endif
  layout->addWidget(view_);
}

void Browser::Navigate(const std::string& url) {
  const QUrl address(QString::fromStdString(url));
#ifdef VEYRMOOR_HAVE_WEBENGINE
  static_cast<QWebEngineView*>(view_)->load(address);
#else
  static_cast<QTextBrowser*>(view_)->setSource(address);
#endif
}

}  // namespace platform
