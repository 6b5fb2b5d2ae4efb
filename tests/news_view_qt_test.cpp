// The news area: its view comes after the window's first paint, the rich-text view fetches
// pages and their pictures itself (within a budget), links of the unsigned page lead only to
// the update site's pages or the player's browser, and (with Qt WebEngine) the page sleeps
// while the game runs and wakes with the window.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/log/log.h"
#include "platform/net/http.h"
#include "support/temp_dir.h"
#include "support/update_site.h"
#include "support/wait_qt.h"
#include "ui/news/browser_qt.h"
#include "ui/news/news_text_view_qt.h"
#ifdef VEYRMOOR_NEWS_HELPER
#include <QWebEngineView>

#include "ui/news/news_page_webengine_qt.h"
#endif

// Addresses in failure messages as they read.
void PrintTo(const QUrl& url, std::ostream* out) { *out << url.toString().toStdString(); }

using namespace ui;

namespace {

std::string Png(int width, int height, QImage::Format format = QImage::Format_RGB32) {
  QImage image(width, height, format);
  image.fill(Qt::darkRed);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

class NewsViewTest : public ::testing::Test {
 protected:
  QUrl Address(const std::string& name) const {
    return QUrl(QString::fromStdString("http://" + site_.Host() + "/Veyrmoor/" + name));
  }

  // The news area filling a window of the launcher's news size, not shown yet.
  static ui::Browser* NewsArea(QWidget& window) {
    window.resize(617, 417);
    auto* browser = new ui::Browser(&window);
    browser->setGeometry(window.rect());
    return browser;
  }

  void Navigate(ui::Browser& browser, const std::string& name) const {
    browser.Navigate(Address(name).toString().toStdString());
  }

  // A plain news page shown in the window, once the site has served it; the web engine runs in
  // a process of its own.
  void ShowNews(QWidget& window, ui::Browser*& browser) {
    site_.Put("News.html", "<html><head><title>news</title></head><body>news</body></html>");
    browser = NewsArea(window);
    Navigate(*browser, "News.html");
    window.show();
    ASSERT_TRUE(WaitUntil([&] { return site_.RequestCount("News.html") == 1; }));
    ASSERT_NE(browser->PageProcess(), nullptr);
  }

  // A page served as HTML, as a web server names it.
  void PutPage(const std::string& name, std::string html) {
    site_.Route(name, [html = std::move(html)](const httplib::Request&, httplib::Response& answer) {
      answer.set_content(html, "text/html; charset=utf-8");
    });
  }

  // Links of every kind a forged page could hold, the update site's next page last.
  std::vector<std::string> Links() const {
    return {"file:///etc/passwd",
            "file://fileserver/share/setup.exe",
            "veyrmoor-test:run",
            "javascript:location.href='ran.html'",
            "data:text/html,%3Cp%3Eforged%3C/p%3E",
            "http://" + other_.Host() + "/Veyrmoor/elsewhere.html",
            "https://news.example.invalid/",
            "http://" + site_.Host() + "/forum/",
            "page2.html"};
  }
  // What of those goes to the player's browser: the web pages that are not the update site's.
  std::vector<QUrl> LinksForTheBrowser() const {
    return {QUrl(QString::fromStdString("http://" + other_.Host() + "/Veyrmoor/elsewhere.html")),
            QUrl("https://news.example.invalid/"),
            QUrl(QString::fromStdString("http://" + site_.Host() + "/forum/"))};
  }
  std::string LinksPage(const std::string& script) const {
    std::string html = "<html><head><meta charset=\"utf-8\"></head><body><p>Ссылки</p>";
    for (const std::string& link : Links()) {
      html += "<p><a href=\"" + link + "\">" + link + "</a></p>";
    }
    return html + script + "</body></html>";
  }
  // No script of a link ran, and no page of another site (nor of the update site's server
  // outside its folder) loaded.
  void ExpectNoOtherPageLoaded() const {
    EXPECT_TRUE(other_.Requests().empty());
    EXPECT_EQ(site_.RequestCount("ran.html"), 0);
    for (const std::string& path : site_.Requests()) EXPECT_NE(path, "/forum/");
  }

  // A page with a picture and a script of the other site, which then fetches from it and opens
  // a WebSocket to it; once all of that has loaded or failed, it asks the site for done.png.
  void PutPageOfOtherSitesResources() {
    other_.Put("pic.png", Png(8, 8));
    other_.Put("script.js", "document.title = 'ran';");
    const std::string other = "http://" + other_.Host() + "/Veyrmoor/";
    PutPage("resources.html",
            "<html><body><p>news</p><img src=\"" + other + "pic.png\"><script src=\"" + other +
                "script.js\"></script><script>window.addEventListener('load', function () {"
                " fetch('" +
                other +
                "data.json').catch(function () {}).then(function () {"
                " var socket = new WebSocket('ws://" +
                other_.Host() +
                "/Veyrmoor/socket');"
                " socket.onclose = function () { new Image().src = 'done.png'; }; });"
                " });</script></body></html>");
  }
  // What the other site was asked for by that page, the first time each.
  std::vector<std::string> OtherSitesResourcesAsked() const {
    std::vector<std::string> asked;
    for (const char* name : {"pic.png", "script.js", "data.json", "socket"}) {
      if (other_.RequestCount(name) > 0) asked.push_back(name);
    }
    return asked;
  }

  // Pages the news cannot be had from: a port nothing listens on, and the site's own error
  // answers; the offline picture of a skin in folder.
  struct Unreachable {
    QUrl address;
    bool picture;  // whether the skin has its offline picture
  };
  std::vector<Unreachable> UnreachablePages(const TempDir& folder) {
    for (const auto& [name, status] : {std::pair{"gone.html", 404}, std::pair{"busy.html", 503}}) {
      site_.Route(name, [status](const httplib::Request&, httplib::Response& answer) {
        answer.status = status;
        answer.set_content("<html><body><h1>Server error page</h1></body></html>", "text/html");
      });
    }
    WriteFileBytes(folder / "news_offline.png", Png(60, 40));
    const QUrl refused("http://127.0.0.1:1/Veyrmoor/News.html");
    return {{refused, false},
            {Address("gone.html"), false},
            {Address("busy.html"), false},
            {refused, true},
            {Address("busy.html"), true}};
  }
  static inline const OfflineLook kOffline{"Не удалось загрузить новости.", "#123456", "#fedcba"};

  UpdateSiteServer site_;
  UpdateSiteServer other_;  // another site, which the news area must never show
};

// Clicks every link of the view's page with the mouse, in the order of the page.
void ClickEveryLink(ui::NewsTextView& view) {
  std::vector<QPoint> places;
  for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
      if (!fragment.fragment().charFormat().isAnchor()) continue;
      QTextCursor cursor(view.document());
      cursor.setPosition(fragment.fragment().position() + 1);
      const QRect place = view.cursorRect(cursor);
      places.push_back(QPoint(place.right() + 1, place.center().y()));
      EXPECT_EQ(view.anchorAt(places.back()), fragment.fragment().charFormat().anchorHref());
    }
  }
  ASSERT_FALSE(places.empty());
  for (const QPoint& place : places) QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, place);
}

TEST_F(NewsViewTest, TheViewComesAfterTheWindowsFirstPaintAndLoadsTheLastAddress) {
  site_.Put("News.html", "<html><body>news</body></html>");
  QWidget window;
  auto* browser = NewsArea(window);
  Navigate(*browser, "old.html");
  Navigate(*browser, "News.html");
  QCoreApplication::processEvents();
  EXPECT_FALSE(browser->HasView());  // nothing heavy before the window is on the screen

  window.show();
  ASSERT_TRUE(WaitUntil([&] { return site_.RequestCount("News.html") == 1; }));
  EXPECT_TRUE(browser->HasView());
  EXPECT_EQ(site_.RequestCount("old.html"), 0);
  EXPECT_EQ(browser->Address(), Address("News.html"));
}

TEST_F(NewsViewTest, FetchBringsThePageAndThePicturesItNames) {
  site_.Put("News.html",
            "<html><head><meta charset=\"utf-8\"></head><body><p>Туманные топи</p>"
            "<img src=\"fens.png\"><img SRC='/Veyrmoor/pics/banner.png'>"
            "<img src=missing.png><img src=\"fens.png\"></body></html>");
  site_.Put("fens.png", Png(40, 20));
  site_.Put("pics/banner.png", Png(8, 4));
  platform::HttpClient client;

  const auto page = ui::FetchNewsPage(client, Address("News.html"));
  EXPECT_TRUE(page.fetched);
  EXPECT_NE(page.html.indexOf(QString::fromUtf8("Туманные топи")), -1);
  ASSERT_EQ(page.images.size(), 2u);
  EXPECT_EQ(page.images.at(Address("fens.png")).size(), QSize(40, 20));
  EXPECT_EQ(page.images.at(Address("pics/banner.png")).size(), QSize(8, 4));
  EXPECT_EQ(site_.RequestCount("fens.png"), 1);  // a picture named twice is fetched once
  EXPECT_EQ(site_.RequestCount("missing.png"), 1);

  const auto missing = ui::FetchNewsPage(client, Address("nothing.html"));
  EXPECT_FALSE(missing.fetched);
}

TEST_F(NewsViewTest, FetchBringsOtherSitesPicturesOnlyFromTheNamedHosts) {
  other_.Put("pic.png", Png(8, 8));
  site_.Put("News.html", "<img src=\"http://" + other_.Host() + "/Veyrmoor/pic.png\">");
  platform::HttpClient client;
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named);
    const std::vector<std::string> hosts =
        named ? std::vector<std::string>{"http://" + other_.Host()} : std::vector<std::string>{};
    const auto page = ui::FetchNewsPage(client, Address("News.html"), {}, hosts);
    EXPECT_EQ(page.images.size(), named ? 1u : 0u);
    EXPECT_EQ(other_.RequestCount("pic.png"), named ? 1 : 0);
  }
}

TEST_F(NewsViewTest, TextViewShowsTheLatestPageWithItsPictures) {
  site_.Put("update_0_84_0.html",
            "<html><body><h1>Что нового</h1><img src=\"a.png\"></body></html>");
  site_.Put("a.png", Png(30, 10));
  site_.Stall("News.html", 1000, 10);  // a slow page that a later address overtakes
  ui::NewsTextView view;
  view.Navigate(Address("News.html"));
  ASSERT_TRUE(WaitUntil([&] { return site_.RequestCount("News.html") == 1; }));
  view.Navigate(Address("update_0_84_0.html"));

  ASSERT_TRUE(
      WaitUntil([&] { return view.toPlainText().contains(QString::fromUtf8("Что нового")); }));
  const QVariant picture = view.document()->resource(QTextDocument::ImageResource, QUrl("a.png"));
  ASSERT_TRUE(picture.canConvert<QImage>());
  EXPECT_EQ(picture.value<QImage>().size(), QSize(30, 10));
  // Leaving with the slow page's fetch still waiting on the site does not hang.
}

// A page that cannot be fetched shows the skin's offline picture, or the offline text in the
// skin's colours: never an empty area, nor the site's error page.
TEST_F(NewsViewTest, TextViewShowsTheOfflinePageForAPageThatCannotBeFetched) {
  TempDir folder;
  for (const Unreachable& page : UnreachablePages(folder)) {
    SCOPED_TRACE(page.address.toString().toStdString() + (page.picture ? " picture" : " text"));
    ui::NewsTextView view;
    view.resize(617, 417);
    view.SetOfflinePage(
        kOffline,
        page.picture ? QString::fromStdString((folder / "news_offline.png").string()) : QString());
    view.show();
    view.Navigate(page.address);
    const QString text = QString::fromUtf8("Не удалось загрузить новости.");
    ASSERT_TRUE(WaitUntil([&] {
      return page.picture ? view.toPlainText().contains(QChar(0xfffc))
                          : view.toPlainText().contains(text);
    }));
    EXPECT_FALSE(view.toPlainText().contains(QStringLiteral("Server error page")));
    const QImage shown = view.viewport()->grab().toImage();
    if (page.picture) {  // the picture fills the area
      EXPECT_EQ(shown.pixelColor(shown.rect().center()), QColor(Qt::darkRed));
    } else {
      EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() - 10), QColor("#123456"));
    }
  }
}

TEST_F(NewsViewTest, TextViewFollowsTheUpdateSitesLinksAndSendsOnlyOtherWebPagesOut) {
  PutPage("links.html", LinksPage(""));
  PutPage("page2.html", "<html><body><p>Вторая страница</p></body></html>");
  ui::NewsTextView view;
  std::vector<QUrl> opened;
  view.SetLinkOpener([&](const QUrl& link) { opened.push_back(link); });
  view.resize(617, 417);
  view.show();
  view.Navigate(Address("links.html"));
  ASSERT_TRUE(WaitUntil([&] { return view.toPlainText().contains(QString::fromUtf8("Ссылки")); }));

  ClickEveryLink(view);
  ASSERT_TRUE(
      WaitUntil([&] { return view.toPlainText().contains(QString::fromUtf8("Вторая страница")); }));
  EXPECT_EQ(opened, LinksForTheBrowser());
  EXPECT_EQ(view.Address(), Address("page2.html"));
  EXPECT_EQ(site_.RequestCount("page2.html"), 1);
  ExpectNoOtherPageLoaded();
}

TEST_F(NewsViewTest, PicturesAreDecodedAtTheSizeTheyAreShownWithinTheBudget) {
  site_.Put("given-width.png", Png(200, 100));
  site_.Put("given-height.png", Png(200, 100));
  site_.Put("wide.png", Png(1000, 500));
  site_.Put("stretched.png", Png(100, 100));
  // Qt decodes a grey PNG whole before shrinking it; a colour one line by line.
  site_.Put("grey.png", Png(3000, 3000, QImage::Format_Grayscale8));
  site_.Put("colour.png", Png(3000, 3000));
  site_.Put("tall.png", Png(300, 3000));
  site_.Put("icon.png", Png(16, 16));
  site_.Put("News.html",
            "<img src=given-width.png width=50><img src='given-height.png' height='30px'>"
            "<img src=\"wide.png\"><img width=2000 src=stretched.png height=2000>"
            "<img src=grey.png><img src=colour.png><img src=tall.png><img src=icon.png>");
  ui::PictureLimits limits;
  limits.widest = 300;
  limits.budget = 1024 * 1024;
  platform::HttpClient client;

  const auto page = ui::FetchNewsPage(client, Address("News.html"), limits);
  std::map<std::string, QSize> decoded;
  std::int64_t bytes = 0;
  for (const auto& [address, image] : page.images) {
    decoded[address.fileName().toStdString()] = image.size();
    bytes += image.sizeInBytes();
  }
  const std::map<std::string, QSize> expected = {
      {"given-width.png", QSize(50, 25)}, {"given-height.png", QSize(60, 30)},
      {"wide.png", QSize(300, 150)},      {"stretched.png", QSize(100, 100)},
      {"colour.png", QSize(300, 300)},    {"icon.png", QSize(16, 16)}};
  // tall.png would go past the budget, grey.png cost too much on the way
  EXPECT_EQ(decoded, expected);
  EXPECT_LE(bytes, limits.budget);
}

// The sanitizers' own bookkeeping would swamp the measure.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEYRMOOR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VEYRMOOR_SANITIZED 1
#endif
#endif
#ifndef VEYRMOOR_SANITIZED
std::int64_t ResidentBytes() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) {
      return line.mid(6).trimmed().split(' ').at(0).toLongLong() * 1024;
    }
  }
  return -1;
}

TEST_F(NewsViewTest, APageOfHugePicturesCostsTheTextViewLittleMemory) {
  // Each is a small file that would take 120 MiB decoded whole.
  const std::string huge = Png(5600, 5600);
  std::string html = "<html><body><p>Картинки</p>";
  for (int i = 0; i < 16; ++i) {
    site_.Put("huge" + std::to_string(i) + ".png", huge);
    html += "<p><img src=\"huge" + std::to_string(i) + ".png\"></p>";
  }
  PutPage("pictures.html", html + "</body></html>");
  PutPage("plain.html", "<html><body><p>Картинки</p></body></html>");
  ui::NewsTextView view;
  view.resize(617, 417);
  view.show();
  // Every part of the page drawn, as the player scrolling through it would see it.
  const auto drawAll = [&view] {
    QScrollBar* bar = view.verticalScrollBar();
    for (int y = 0;; y += view.viewport()->height()) {
      bar->setValue(y);
      view.grab();
      if (y >= bar->maximum()) break;
    }
  };

  view.Navigate(Address("plain.html"));
  ASSERT_TRUE(
      WaitUntil([&] { return view.toPlainText().contains(QString::fromUtf8("Картинки")); }));
  drawAll();
  const std::int64_t bare = ResidentBytes();
  ASSERT_GT(bare, 0);

  view.Navigate(Address("pictures.html"));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return view.Address() == Address("pictures.html") &&
               view.toPlainText().count(QChar(0xfffc)) == 16;
      },
      std::chrono::seconds(180)));
  drawAll();
  const std::int64_t shown = ResidentBytes();
  for (int i = 0; i < 16; ++i) {  // all of them there, as wide as the view
    const QImage picture =
        view.document()
            ->resource(QTextDocument::ImageResource, QUrl(QString("huge%1.png").arg(i)))
            .value<QImage>();
    EXPECT_FALSE(picture.isNull()) << i;
    EXPECT_LE(picture.width(), 617) << i;
  }
  EXPECT_LT(shown - bare, std::int64_t{64} * 1024 * 1024) << "bare " << bare << ", shown " << shown;
}
#endif

#ifdef VEYRMOOR_NEWS_HELPER
// A page's script may click its own links and move itself elsewhere as often as it likes: the
// update site's pages still load, and nothing goes out to the player's browser without the
// player's press.
TEST_F(NewsViewTest, TheNewsProgramShowsTheUpdateSitesPagesAndSendsNothingOutUnasked) {
  // The page moves itself to another site from a timer, then clicks its own links one after
  // another.
  PutPage("links.html",
          LinksPage("<script>var links = document.getElementsByTagName('a'), next = 0, moves = 0;"
                    "function click() { if (next < links.length) { links[next++].click();"
                    " setTimeout(click, 300); } }"
                    "function move() { if (moves++ < 3) {"
                    " location.href = 'https://news.example.invalid/' + moves;"
                    " setTimeout(move, 300); } else { setTimeout(click, 300); } }"
                    "setTimeout(move, 300);</script>"));
  PutPage("page2.html", "<html><body><p>Вторая страница</p><img src=\"done.png\"></body></html>");
  TempDir logFolder;
  platform::LogFile log(logFolder.Path());
  QWidget window;
  auto* browser = NewsArea(window);
  std::vector<QUrl> opened;
  browser->SetLinkOpener([&](const QUrl& link) { opened.push_back(link); });
  Navigate(*browser, "links.html");
  window.show();

  // The last link is the update site's next page; a page that went elsewhere never gets there.
  WaitUntil([&] {
    return site_.RequestCount("done.png") == 1 || !other_.Requests().empty() ||
           site_.RequestCount("ran.html") != 0;
  });
  ExpectNoOtherPageLoaded();
  ASSERT_EQ(site_.RequestCount("done.png"), 1);
  // Whatever the news program wrote before the next page came is read by now.
  QTest::qWait(200);
  EXPECT_EQ(opened, std::vector<QUrl>{});
  // The support log says what was refused.
  log.Flush();
  const std::string logged = ReadFileBytes(logFolder / platform::kLogFileName);
  for (const char* refused : {"https://news.example.invalid/1", "https://news.example.invalid/"}) {
    EXPECT_NE(logged.find("news link not opened (no press of the player's): " +
                          std::string(refused) + "\n"),
              std::string::npos)
        << refused << "\n"
        << logged;
  }
}

// The news program's page in this process, where a simulated press of the player's reaches it.
class NewsWebPageTest : public NewsViewTest {
 protected:
  struct Shown {
    std::unique_ptr<QWebEngineView> view = std::make_unique<QWebEngineView>();
    ui::NewsWebPage* page = nullptr;
    std::vector<QUrl> opened;
    std::vector<std::pair<QString, QUrl>> refused;  // why, link
    std::vector<QPoint> menus;                      // where a menu was asked for
  };

  // Shows a page of the update site and waits for it.
  std::unique_ptr<Shown> Show(const std::string& name) {
    auto shown = std::make_unique<Shown>();
    Shown* s = shown.get();
    ui::NewsWebPage::Reports reports;
    reports.open = [s](const QUrl& link) { s->opened.push_back(link); };
    reports.refused = [s](const QUrl& link, const QString& why) {
      s->refused.emplace_back(why, link);
    };
    reports.menu = [s](const QPoint& at) { s->menus.push_back(at); };
    s->page = new ui::NewsWebPage(s->view.get(), {}, std::move(reports));
    s->view->setPage(s->page);
    s->page->SetSite(Address(name));
    bool loaded = false;
    QObject::connect(s->page, &QWebEnginePage::loadFinished, [&loaded](bool) { loaded = true; });
    s->view->resize(617, 417);
    s->view->show();
    s->view->load(Address(name));
    EXPECT_TRUE(WaitUntil([&] { return loaded; }));
    QObject::disconnect(s->page, &QWebEnginePage::loadFinished, nullptr, nullptr);
    return shown;
  }

  // Where the element lies in the view (element: a script expression that gives it).
  static QPoint PlaceOf(Shown& shown, const QString& element) {
    QPoint place(-1, -1);
    bool answered = false;
    shown.page->runJavaScript(
        QStringLiteral("(function () { var r = %1.getBoundingClientRect();"
                       " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
            .arg(element),
        [&](const QVariant& result) {
          const QVariantList xy = result.toList();
          if (xy.size() == 2) place = QPoint(xy[0].toInt(), xy[1].toInt());
          answered = true;
        });
    EXPECT_TRUE(WaitUntil([&] { return answered; }));
    return place;
  }

  static void Click(Shown& shown, QPoint place) {
    QWidget* input = shown.view->focusProxy();
    ASSERT_NE(input, nullptr);
    QTest::mouseClick(input, Qt::LeftButton, {}, place);
  }
};

// A page that cannot be fetched gives way to the page's own offline page, never the engine's
// error page nor the site's.
TEST_F(NewsWebPageTest, APageThatCannotBeFetchedGivesWayToTheOfflinePage) {
  TempDir folder;
  for (const Unreachable& unreachable : UnreachablePages(folder)) {
    SCOPED_TRACE(unreachable.address.toString().toStdString() +
                 (unreachable.picture ? " picture" : " text"));
    QWebEngineView view;
    QUrl replaced;
    ui::NewsWebPage::Reports reports;
    reports.offline = [&replaced](const QUrl& page) { replaced = page; };
    auto* page = new ui::NewsWebPage(&view, {}, std::move(reports));
    view.setPage(page);
    page->SetOfflinePage(kOffline, unreachable.picture ? QString::fromStdString(
                                                             (folder / "news_offline.png").string())
                                                       : QString());
    page->SetSite(unreachable.address);
    view.resize(617, 417);
    view.show();
    view.load(unreachable.address);
    ASSERT_TRUE(WaitUntil([&] { return replaced == unreachable.address; }));
    QVariantList shown;
    bool answered = false;
    page->runJavaScript(
        QStringLiteral("(function () { var img = document.querySelector('img');"
                       " return [document.body.id, document.body.innerText,"
                       " getComputedStyle(document.body).backgroundColor,"
                       " img ? img.src.substring(0, 22) + ' ' + img.naturalWidth : ''];"
                       " })()"),
        [&](const QVariant& result) {
          shown = result.toList();
          answered = true;
        });
    ASSERT_TRUE(WaitUntil([&] { return answered; }));
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[0].toString(), QStringLiteral("veyrmoor-offline"));
    EXPECT_EQ(shown[2].toString(), QStringLiteral("rgb(18, 52, 86)"));
    if (unreachable.picture) {
      EXPECT_EQ(shown[3].toString(), QStringLiteral("data:image/png;base64, 60"));
    } else {
      EXPECT_EQ(shown[1].toString().trimmed(), QString::fromUtf8("Не удалось загрузить новости."));
    }
    EXPECT_TRUE(page->ShowsOfflinePage());
  }
}

TEST_F(NewsWebPageTest, APressOnALinkSendsItOutOneASecond) {
  const QUrl first("https://news.example.invalid/first");
  const QUrl second(QString::fromStdString("http://" + other_.Host() + "/Veyrmoor/second.html"));
  PutPage("links.html", "<html><body style=\"margin: 0\"><p><a id=\"first\" href=\"" +
                            first.toString().toStdString() +
                            "\">first</a></p><p><a id=\"second\" href=\"" +
                            second.toString().toStdString() + "\">second</a></p></body></html>");
  const auto shown = Show("links.html");
  const QPoint firstPlace = PlaceOf(*shown, "document.getElementById('first')");
  const QPoint secondPlace = PlaceOf(*shown, "document.getElementById('second')");
  ASSERT_TRUE(shown->view->rect().contains(firstPlace));
  ASSERT_TRUE(shown->view->rect().contains(secondPlace));

  Click(*shown, firstPlace);
  ASSERT_TRUE(WaitUntil([&] { return !shown->opened.empty(); }));
  EXPECT_EQ(shown->opened, std::vector<QUrl>{first});
  // Another press at once: too soon after the first link.
  Click(*shown, secondPlace);
  ASSERT_TRUE(WaitUntil([&] { return !shown->refused.empty(); }));
  EXPECT_EQ(shown->refused.back(), std::make_pair(QStringLiteral("too-soon"), second));

  // A second later the page's own move is still not the player's.
  QTest::qWait(static_cast<int>(ui::OutgoingLinks::kSpacing.count()) + 100);
  shown->page->runJavaScript(
      QStringLiteral("location.href = '%1';").arg(second.toString(QUrl::FullyEncoded)));
  ASSERT_TRUE(WaitUntil([&] { return shown->refused.size() == 2; }));
  EXPECT_EQ(shown->refused.back(), std::make_pair(QStringLiteral("unasked"), second));
  // The player's press is.
  Click(*shown, secondPlace);
  ASSERT_TRUE(WaitUntil([&] { return shown->opened.size() == 2; }));
  EXPECT_EQ(shown->opened, (std::vector<QUrl>{first, second}));
  EXPECT_TRUE(other_.Requests().empty());
}

// A right click on the page asks the launcher for its window menu at that point; the engine's
// own menu (Back, Reload, Save page, View page source) never opens.
TEST_F(NewsWebPageTest, ARightClickAsksForTheLaunchersMenu) {
  PutPage("plain.html", "<html><body><p>News</p></body></html>");
  const auto shown = Show("plain.html");
  QWidget* input = shown->view->focusProxy();
  ASSERT_NE(input, nullptr);
  QTest::mouseClick(input, Qt::RightButton, {}, QPoint(200, 150));
  ASSERT_TRUE(WaitUntil([&] { return !shown->menus.empty(); }));
  EXPECT_LE((shown->menus.front() - QPoint(200, 150)).manhattanLength(), 2);
  QTest::qWait(200);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// The player's presses on links of every kind: the update site's pages load, other sites' go
// out to the player's browser, nothing else goes anywhere.
TEST_F(NewsWebPageTest, ThePlayersPressesSendOnlyOtherWebPagesOut) {
  PutPage("links.html", LinksPage(""));
  PutPage("page2.html", "<html><body><p>Вторая страница</p></body></html>");
  const auto shown = Show("links.html");
  std::vector<QPoint> places;
  for (std::size_t i = 0; i < Links().size(); ++i) {
    places.push_back(PlaceOf(*shown, QStringLiteral("document.links[%1]").arg(i)));
    ASSERT_TRUE(shown->view->rect().contains(places.back())) << i;
  }

  const std::vector<QUrl> outside = LinksForTheBrowser();
  for (std::size_t i = 0; i < places.size(); ++i) {
    Click(*shown, places[i]);
    // A link that goes out is the last for a second; the next press comes after that.
    const QUrl link(QString::fromStdString(Links()[i]));
    if (std::find(outside.begin(), outside.end(), link) != outside.end()) {
      ASSERT_TRUE(WaitUntil([&] {
        return shown->opened.size() > 0 && shown->opened.back() == link;
      })) << i;
      QTest::qWait(static_cast<int>(ui::OutgoingLinks::kSpacing.count()) + 100);
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return site_.RequestCount("page2.html") == 1; }));
  ExpectNoOtherPageLoaded();
  EXPECT_EQ(shown->opened, LinksForTheBrowser());
}

// Pictures, scripts and fetches of another site load only when veyrmoor.conf names its host.
TEST_F(NewsViewTest, TheNewsProgramLoadsOtherSitesResourcesOnlyFromTheNamedHosts) {
  PutPageOfOtherSitesResources();
  TempDir logFolder;
  platform::LogOptions debug;
  debug.level = platform::LogLevel::Debug;
  platform::LogFile log(logFolder.Path(), debug);
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named);
    const int done = site_.RequestCount("done.png");
    QWidget window;
    auto* browser = NewsArea(window);
    if (named) browser->AllowNewsHosts({"http://" + other_.Host()});
    Navigate(*browser, "resources.html");
    window.show();
    ASSERT_TRUE(WaitUntil([&] { return site_.RequestCount("done.png") == done + 1; }));
    const std::vector<std::string> expected =
        named ? std::vector<std::string>{"pic.png", "script.js", "data.json", "socket"}
              : std::vector<std::string>{};
    EXPECT_EQ(OtherSitesResourcesAsked(), expected);
    if (!named) {  // what was not loaded is in the support log at its debug level
      const std::string line = "another site's resource not loaded: " + other_.Url("pic.png");
      EXPECT_TRUE(WaitUntil([&] {
        log.Flush();
        return ReadFileBytes(logFolder / platform::kLogFileName).find(line) != std::string::npos;
      }));
    }
  }
}

TEST_F(NewsViewTest, ThePageSleepsWhileTheGameRunsAndWakesWithTheWindow) {
  QWidget window;
  ui::Browser* browser = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowNews(window, browser));
  QPointer<QProcess> page = browser->PageProcess();

  browser->Sleep();
  EXPECT_TRUE(browser->Asleep());
  // An activation that comes just after, with the press on Play, is not the player's return.
  QEvent activated(QEvent::WindowActivate);
  QCoreApplication::sendEvent(&window, &activated);
  EXPECT_TRUE(browser->Asleep());
  // The page hands over its picture and its process ends, with all its memory.
  ASSERT_TRUE(WaitUntil([&] { return page.isNull(); }));
  EXPECT_EQ(browser->PageProcess(), nullptr);
  const auto* picture = browser->findChild<QLabel*>();
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(picture->isVisible());
  EXPECT_EQ(picture->pixmap().size(), QSize(617, 417));

  // The game takes the activation; then the player comes back to the window.
  QEvent deactivated(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(&window, &deactivated);
  QCoreApplication::sendEvent(&window, &activated);
  EXPECT_FALSE(browser->Asleep());
  EXPECT_NE(browser->PageProcess(), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return site_.RequestCount("News.html") == 2; }));
  EXPECT_TRUE(WaitUntil([&] { return !picture->isVisible(); }));  // the page is back
  EXPECT_EQ(browser->Address(), Address("News.html"));
}

// An install may replace the news program's files: the program has ended when Hold returns,
// the picture stands in for it, the window's activation leaves it so, and Release wakes it.
TEST_F(NewsViewTest, ThePageEndsForAnInstallAndWakesAfterIt) {
  QWidget window;
  ui::Browser* browser = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowNews(window, browser));
  QPointer<QProcess> page = browser->PageProcess();

  browser->Hold();
  EXPECT_TRUE(page.isNull() || page->state() == QProcess::NotRunning);
  EXPECT_EQ(browser->PageProcess(), nullptr);
  const auto* picture = browser->findChild<QLabel*>();
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(picture->isVisible());
  QEvent deactivated(QEvent::WindowDeactivate);
  QEvent activated(QEvent::WindowActivate);
  QCoreApplication::sendEvent(&window, &deactivated);
  QCoreApplication::sendEvent(&window, &activated);
  EXPECT_TRUE(browser->Asleep());
  EXPECT_EQ(browser->PageProcess(), nullptr);

  browser->Release();
  EXPECT_FALSE(browser->Asleep());
  EXPECT_NE(browser->PageProcess(), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return site_.RequestCount("News.html") == 2; }));
}

// The news program itself, as the launcher starts it: the offline look it is given on its
// command line is what it shows for a page that cannot be fetched, and the launcher hears of
// the failure.
TEST_F(NewsViewTest, TheNewsProgramShowsTheOfflineLookItIsGiven) {
  TempDir folder;
  for (const Unreachable& page : UnreachablePages(folder)) {
    if (page.picture) continue;  // the page's own test looks at the picture
    SCOPED_TRACE(page.address.toString().toStdString());
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/veyrmoor-news"),
                  {QStringLiteral("--size"), QStringLiteral("617x417"),
                   QStringLiteral("--offline-text"), QString::fromStdString(kOffline.text),
                   QStringLiteral("--offline-colours"), QStringLiteral("#123456,#fedcba")});
    ASSERT_TRUE(program.waitForStarted());
    QStringList said;
    const auto hear = [&](const QString& line) {
      return WaitUntil([&] {
        while (program.canReadLine()) said << QString::fromUtf8(program.readLine()).trimmed();
        return said.contains(line);
      });
    };
    program.write("navigate " + page.address.toEncoded() + "\n");
    EXPECT_TRUE(hear(QStringLiteral("loaded failed ") + page.address.toString()))
        << said.join('|').toStdString();
    // The page is drawn a moment after it has loaded: its picture is asked for until it shows
    // the offline look's background (the engine's error page is white).
    const QString picture = QString::fromStdString((folder / "shown.png").string());
    QColor background;
    EXPECT_TRUE(WaitUntil([&] {
      said.clear();
      program.write(("picture " + picture + "\n").toUtf8());
      if (!hear(QStringLiteral("picture"))) return true;
      const QImage shown(picture);
      background =
          shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() - 10);
      return background == QColor("#123456");
    }));
    EXPECT_EQ(background, QColor("#123456"));
    program.closeWriteChannel();
    EXPECT_TRUE(program.waitForFinished());
  }
}

TEST_F(NewsViewTest, ANewsProgramThatEndsLeavesTheNewsToTheTextView) {
  site_.Put("News.html", "<html><body><p>Туманные топи</p></body></html>");
  QWidget window;
  auto* browser = NewsArea(window);
  Navigate(*browser, "News.html");
  window.show();
  ASSERT_TRUE(WaitUntil([&] { return site_.RequestCount("News.html") == 1; }));
  ASSERT_NE(browser->PageProcess(), nullptr);

  browser->PageProcess()->kill();  // as a crash would end it
  ASSERT_TRUE(WaitUntil([&] { return browser->findChild<ui::NewsTextView*>() != nullptr; }));
  const auto* text = browser->findChild<ui::NewsTextView*>();
  EXPECT_TRUE(
      WaitUntil([&] { return text->toPlainText().contains(QString::fromUtf8("Туманные топи")); }));
  browser->Sleep();  // nothing to put to sleep in this process
  EXPECT_FALSE(browser->Asleep());
}
#endif

}  // namespace
