// The news page's own process. Qt WebEngine, with Chromium's hundreds of megabytes, lives here
// rather than in the launcher, so that the launcher starts without it and can end it (getting
// every byte of it back) while the game runs. The page is drawn inside the launcher's news
// area, a native window whose id comes on the command line:
//
//   veyrmoor-news --parent WINDOW_ID --size WIDTHxHEIGHT [--news-host HOST]...
//                 [--offline-text TEXT] [--offline-picture PNG] [--offline-colours #BG,#FG]
//
// --news-host names a host the page may load pictures, scripts and the like from besides the
// update site (veyrmoor.conf's news_host=, as written there); one for each. A page that cannot
// be fetched (no connection, or an error status of the site) is replaced by a page of the
// program's own: the skin's offline picture when given, or TEXT (in the window's language) in
// the skin's colours, instead of the engine's error page.
//
// Orders come on standard input, one a line:
//   navigate URL    load URL
//   resize W H      the news area has a new size
//   picture PATH    save what the page shows to PATH (PNG), then answer "picture"
// After each load the program writes "loaded ok URL" or "loaded failed URL" (once the offline
// page is shown in its place). A link the player clicked that leaves the update site is
// written as "open URL" for the launcher to open in the player's browser; one that does not go out
// as "refused WHY URL" (WHY: unasked, too-soon, not-a-link), and another site's resource the page
// was not let load as "blocked URL", for the launcher's support log. A right click on the page is
// written as "menu X Y" (the point in the page), for the launcher to open its window menu there.
// The end of standard input (the launcher closed it, or ended) ends the program.
//
// The page is not signed: it shows the update site's pages (the folder of the last address
// ordered) and nothing else, loads nothing from other hosts than the site's and the named
// ones, and starts nothing on the machine (ui/news/news_page_webengine_qt.h).
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QOpenGLWidget>
#include <QPixmap>
#include <QSize>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>
#include <QWindow>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/thread_name.h"
#include "ui/news/news_page_webengine_qt.h"

#if VEYRMOOR_NEWS_XCB
#include <xcb/xcb.h>
#endif

namespace {

// X hands a key to the window under the pointer when that window lies inside the focused one:
// with the pointer resting on the news, Space and Return would reach this page instead of the
// launcher's focused button. The page's window takes no keys, so they pass on to the launcher's
// window beneath it. The news is read with the mouse and its scroll bar.
void LeaveKeysToTheLauncher([[maybe_unused]] QWidget& view) {
#if VEYRMOOR_NEWS_XCB
  // Only X's own platform: others (offscreen among them) may answer for X without a connection.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) return;
  const auto window = static_cast<xcb_window_t>(view.winId());
  xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
      connection, xcb_get_window_attributes(connection, window), nullptr);
  if (attributes == nullptr) return;
  const std::uint32_t mask =
      attributes->your_event_mask & ~(XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE);
  std::free(attributes);
  xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);
#endif
}

void Answer(const QString& line) {
  // One write a line, so that lines never run into each other.
  const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
  std::fflush(stdout);
}

void Obey(QWebEngineView& view, const QString& line) {
  const qsizetype space = line.indexOf(' ');
  const QString order = line.left(space);
  const QString rest = space < 0 ? QString() : line.mid(space + 1);
  if (order == QLatin1String("navigate")) {
    const QUrl address(rest);
    static_cast<ui::NewsWebPage*>(view.page())->SetSite(address);
    view.load(address);
  } else if (order == QLatin1String("resize")) {
    const QStringList size = rest.split(' ');
    if (size.size() == 2) view.resize(size[0].toInt(), size[1].toInt());
  } else if (order == QLatin1String("picture")) {
    view.grab().save(rest, "PNG");
    Answer(QStringLiteral("picture"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The web view shares its GL contexts; this must be set before the application exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  // Only the end of standard input ends the program (the reading thread must be done first).
  QApplication::setQuitOnLastWindowClosed(false);

  WId parentId = 0;
  QSize size(617, 417);
  std::vector<std::string> newsHosts;
  ui::OfflineLook offline;
  QString offlinePicture;
  const QStringList arguments = QCoreApplication::arguments();
  for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
    if (arguments[i] == QLatin1String("--parent")) {
      parentId = static_cast<WId>(arguments[i + 1].toULongLong());
    } else if (arguments[i] == QLatin1String("--size")) {
      const QStringList parts = arguments[i + 1].split('x');
      if (parts.size() == 2) size = QSize(parts[0].toInt(), parts[1].toInt());
    } else if (arguments[i] == QLatin1String("--news-host")) {
      newsHosts.push_back(arguments[i + 1].toStdString());
    } else if (arguments[i] == QLatin1String("--offline-text")) {
      offline.text = arguments[i + 1].toStdString();
    } else if (arguments[i] == QLatin1String("--offline-picture")) {
      offlinePicture = arguments[i + 1];
    } else if (arguments[i] == QLatin1String("--offline-colours")) {
      const QStringList colours = arguments[i + 1].split(',');
      if (colours.size() == 2) {
        offline.background = colours[0].toStdString();
        offline.foreground = colours[1].toStdString();
      }
    }
  }

  QWebEngineView view;
  ui::NewsWebPage::Reports reports;
  reports.open = [](const QUrl& link) {
    Answer(QStringLiteral("open ") + link.toString(QUrl::FullyEncoded));
  };
  reports.refused = [](const QUrl& link, const QString& why) {
    Answer(QStringLiteral("refused %1 %2").arg(why, link.toString(QUrl::FullyEncoded)));
  };
  reports.blocked = [](const QUrl& resource) {
    Answer(QStringLiteral("blocked ") + resource.toString(QUrl::FullyEncoded));
  };
  reports.offline = [](const QUrl& failed) {
    Answer(QStringLiteral("loaded failed ") + failed.toString());
  };
  reports.menu = [](const QPoint& at) {
    Answer(QStringLiteral("menu %1 %2").arg(at.x()).arg(at.y()));
  };
  auto* page = new ui::NewsWebPage(&view, std::move(newsHosts), std::move(reports));
  if (!offline.text.empty() || !offlinePicture.isEmpty()) {
    page->SetOfflinePage(offline, offlinePicture);
  }
  view.setPage(page);
  view.setWindowFlags(Qt::FramelessWindowHint);
  view.resize(size);
  // The page draws through OpenGL. A window that gets such a child only once it is shown is
  // made anew, and the new one would no longer lie in the launcher's: a hidden OpenGL child
  // from the start gives the window that kind of surface at once. (Qt's offscreen platform,
  // for tests without a display, has no OpenGL to give.)
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
    (new QOpenGLWidget(&view))->hide();
  }
  view.winId();  // the native window, to be placed in the launcher's before it is shown
  QWindow* parent = parentId != 0 ? QWindow::fromWinId(parentId) : nullptr;
  if (parent != nullptr) {
    view.windowHandle()->setParent(parent);
  } else if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
    // Without the launcher's window the page would open as a window of its own.
    std::fputs("veyrmoor-news: no window to draw in (--parent)\n", stderr);
    return 2;
  }
  QObject::connect(&view, &QWebEngineView::loadFinished, [&view, page](bool ok) {
    // A page replaced by the offline page is reported once that one is shown.
    if (page->ShowsOfflinePage()) return;
    Answer(QStringLiteral("loaded %1 %2")
               .arg(ok ? QStringLiteral("ok") : QStringLiteral("failed"), view.url().toString()));
  });
  view.move(0, 0);
  view.show();
  LeaveKeysToTheLauncher(view);

  // Standard input is read on a thread of its own (a pipe cannot be watched by the event
  // loop on every system); each line is handed to the window's thread.
  std::thread([&application, &view] {
    platform::NameCurrentThread("news orders");
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const QString order = QString::fromStdString(line);
      QMetaObject::invokeMethod(
          &application, [&view, order] { Obey(view, order); }, Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(
        &application, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  }).detach();

  return QApplication::exec();
}
