// The news area: its view comes after the window's first paint, the rich-text view fetches
// pages and their pictures itself, and (with Qt WebEngine) the page sleeps while the game runs
// and wakes with the window.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QTextDocument>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/net/http.h"
#include "support/update_site.h"
#include "support/wait_qt.h"
#include "ui/news/browser_qt.h"
#include "ui/news/news_text_view_qt.h"

namespace {

std::string Png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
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
  static platform::Browser* NewsArea(QWidget& window) {
    window.resize(617, 417);
    auto* browser = new platform::Browser(&window);
    browser->setGeometry(window.rect());
    return browser;
  }

  void Navigate(platform::Browser& browser, const std::string& name) const {
    browser.Navigate(Address(name).toString().toStdString());
  }

  UpdateSiteServer site_;
};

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

  const auto page = platform::FetchNewsPage(client, Address("News.html"));
  EXPECT_TRUE(page.fetched);
  EXPECT_NE(page.html.indexOf(QString::fromUtf8("Туманные топи")), -1);
  ASSERT_EQ(page.images.size(), 2u);
  EXPECT_EQ(page.images.at(Address("fens.png")).size(), QSize(40, 20));
  EXPECT_EQ(page.images.at(Address("pics/banner.png")).size(), QSize(8, 4));
  EXPECT_EQ(site_.RequestCount("fens.png"), 1);  // a picture named twice is fetched once
  EXPECT_EQ(site_.RequestCount("missing.png"), 1);

  const auto missing = platform::FetchNewsPage(client, Address("nothing.html"));
  EXPECT_FALSE(missing.fetched);
}

TEST_F(NewsViewTest, TextViewShowsTheLatestPageWithItsPictures) {
  site_.Put("update_0_84_0.html",
            "<html><body><h1>Что нового</h1><img src=\"a.png\"></body></html>");
  site_.Put("a.png", Png(30, 10));
  site_.Stall("News.html", 1000, 10);  // a slow page that a later address overtakes
  platform::NewsTextView view;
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

#ifdef VEYRMOOR_NEWS_HELPER
TEST_F(NewsViewTest, ThePageSleepsWhileTheGameRunsAndWakesWithTheWindow) {
  site_.Put("News.html", "<html><head><title>news</title></head><body>news</body></html>");
  QWidget window;
  auto* browser = NewsArea(window);
  Navigate(*browser, "News.html");
  window.show();
  ASSERT_TRUE(WaitUntil([&] { return site_.RequestCount("News.html") == 1; }));
  QPointer<QProcess> page = browser->PageProcess();
  ASSERT_FALSE(page.isNull());  // the web engine runs in a process of its own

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

TEST_F(NewsViewTest, ANewsProgramThatEndsLeavesTheNewsToTheTextView) {
  site_.Put("News.html", "<html><body><p>Туманные топи</p></body></html>");
  QWidget window;
  auto* browser = NewsArea(window);
  Navigate(*browser, "News.html");
  window.show();
  ASSERT_TRUE(WaitUntil([&] { return site_.RequestCount("News.html") == 1; }));
  ASSERT_NE(browser->PageProcess(), nullptr);

  browser->PageProcess()->kill();  // as a crash would end it
  ASSERT_TRUE(WaitUntil([&] { return browser->findChild<platform::NewsTextView*>() != nullptr; }));
  const auto* text = browser->findChild<platform::NewsTextView*>();
  EXPECT_TRUE(
      WaitUntil([&] { return text->toPlainText().contains(QString::fromUtf8("Туманные топи")); }));
  browser->Sleep();  // nothing to put to sleep in this process
  EXPECT_FALSE(browser->Asleep());
}
#endif

}  // namespace
