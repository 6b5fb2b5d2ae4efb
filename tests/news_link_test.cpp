// Which links of the unsigned news page stay in the news area, which go to the player's
// browser, and which are refused: the rule both news views follow.
#include "ui/news/news_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ui/news/outgoing_links.h"

using namespace ui;

namespace {

constexpr char kSite[] = "http://updates.example:8080/Veyrmoor/News.html";

struct LinkCase {
  std::string link;
  LinkAction action;
};

class NewsLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(NewsLinkTest, DecidesByTheUpdateSitesFolder) {
  EXPECT_EQ(DecideLink(kSite, GetParam().link), GetParam().action) << GetParam().link;
}

constexpr auto kArea = LinkAction::OpenInNewsArea;
constexpr auto kBrowser = LinkAction::OpenInBrowser;
constexpr auto kRefuse = LinkAction::Refuse;

INSTANTIATE_TEST_SUITE_P(
    Links, NewsLinkTest,
    ::testing::Values(
        // The update site's pages, in its folder.
        LinkCase{"http://updates.example:8080/Veyrmoor/update_0_84_0.html", kArea},
        LinkCase{"HTTP://Updates.Example:8080/Veyrmoor/events/may.html?week=2#raid", kArea},
        LinkCase{"http://updates.example:8080/Veyrmoor/", kArea},
        // The same server beside the folder, or leaving it on the way, is another site's.
        LinkCase{"http://updates.example:8080/Veyrmoor", kBrowser},
        LinkCase{"http://updates.example:8080/forum/index.php", kBrowser},
        LinkCase{"http://updates.example:8080/Veyrmoor/../forum/", kBrowser},
        LinkCase{"http://updates.example:8080/Veyrmoor/%2E%2e/forum/", kBrowser},
        LinkCase{"http://updates.example:8080/Veyrmoor/.%2e/forum/", kBrowser},
        LinkCase{"http://updates.example:8080/Veyrmoor/..%2fforum/", kBrowser},
        LinkCase{"http://updates.example:8080/Veyrmoor/..%5Cforum/", kBrowser},
        LinkCase{"http://updates.example:8080/veyrmoor/News.html", kBrowser},
        // Another scheme, port or host.
        LinkCase{"https://updates.example:8080/Veyrmoor/News.html", kBrowser},
        LinkCase{"http://updates.example/Veyrmoor/News.html", kBrowser},
        LinkCase{"http://updates.example.evil.example:8080/Veyrmoor/News.html", kBrowser},
        LinkCase{"http://updates.example:8080@evil.example/Veyrmoor/News.html", kBrowser},
        LinkCase{"http://player@updates.example:8080/Veyrmoor/News.html", kBrowser},
        LinkCase{"https://www.example.org/", kBrowser},
        LinkCase{"http://[::1]:8080/Veyrmoor/News.html", kBrowser},
        // Nothing but the web leaves the launcher.
        LinkCase{"file:///C:/Windows/System32/calc.exe", kRefuse},
        LinkCase{"file://fileserver/share/setup.exe", kRefuse},
        LinkCase{"FILE:///etc/passwd", kRefuse}, LinkCase{"veyrmoor-test:run", kRefuse},
        LinkCase{"ms-settings:privacy", kRefuse}, LinkCase{"javascript:alert(1)", kRefuse},
        LinkCase{"data:text/html,%3Cb%3Enews%3C/b%3E", kRefuse},
        LinkCase{"ftp://updates.example/Veyrmoor/", kRefuse},
        LinkCase{"mailto:support@updates.example", kRefuse},
        // Addresses read one way here and another by some browser: refused.
        LinkCase{"http:updates.example:8080/Veyrmoor/News.html", kRefuse},
        LinkCase{"http://evil.example\\@updates.example:8080/Veyrmoor/", kRefuse},
        LinkCase{"http://evil.example /Veyrmoor/", kRefuse},
        LinkCase{"http://updates.example:8080\t/Veyrmoor/", kRefuse},
        LinkCase{"http://updates.example:99999/Veyrmoor/", kRefuse},
        LinkCase{"http://updates.example:80a/Veyrmoor/", kRefuse},
        LinkCase{"http://upd%61tes.example:8080/Veyrmoor/", kRefuse},
        LinkCase{"http://[::1/Veyrmoor/", kRefuse}, LinkCase{"http:///Veyrmoor/", kRefuse},
        LinkCase{"//updates.example:8080/Veyrmoor/", kRefuse}, LinkCase{"", kRefuse}));

TEST(NewsLinkSiteTest, TheSitesFolderIsThatOfThePageTheLauncherShowed) {
  // The scheme's own port, written or not, is the same port.
  EXPECT_EQ(DecideLink("http://updates.example/Veyrmoor/", "http://updates.example:80/Veyrmoor/a"),
            LinkAction::OpenInNewsArea);
  EXPECT_EQ(DecideLink("https://updates.example:443/Veyrmoor/update_0_84_0.html",
                       "https://updates.example/Veyrmoor/News.html"),
            LinkAction::OpenInNewsArea);
  EXPECT_EQ(DecideLink("http://[::1]:8080/Veyrmoor/News.html", "http://[::1]:8080/Veyrmoor/b.html"),
            LinkAction::OpenInNewsArea);
  // Without a site, web links still go to the browser and nothing else goes anywhere.
  EXPECT_EQ(DecideLink("", "https://www.example.org/"), LinkAction::OpenInBrowser);
  EXPECT_EQ(DecideLink("about:blank", "file:///etc/passwd"), LinkAction::Refuse);
}

// Other sites' pictures, scripts and connections load inside the news area only from the hosts
// the operator named.
TEST(NewsResourceTest, OnlyTheSitesOwnHostAndTheNamedOnes) {
  const std::vector<std::string> named = {"cdn.example", "https://media.example:8443"};
  struct Case {
    std::string resource;
    bool allowed;
  };
  const Case cases[] = {
      {"http://updates.example:8080/Veyrmoor/pics/a.png", true},
      {"http://updates.example:8080/forum/style.css", true},  // the host, not the folder
      {"ws://updates.example:8080/chat", true},
      {"http://updates.example/Veyrmoor/a.png", false},  // another port
      {"https://updates.example:8080/Veyrmoor/a.png", false},
      {"wss://updates.example:8080/chat", false},
      {"http://player@updates.example:8080/Veyrmoor/a.png", false},
      {"http://cdn.example/a.png", true},
      {"https://CDN.example:443/a.png", true},
      {"wss://cdn.example/live", true},
      {"https://cdn.example:8443/a.png", false},  // a bare name is the schemes' own ports
      {"https://pics.cdn.example/a.png", false},
      {"https://media.example:8443/a.png", true},
      {"https://media.example/a.png", false},
      {"http://media.example:8443/a.png", false},
      {"https://evil.example/a.js", false},
      {"file:///etc/passwd", false},
      {"ftp://cdn.example/a.png", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResourceAllowed(kSite, named, c.resource), c.allowed) << c.resource;
  }
  EXPECT_FALSE(ResourceAllowed(kSite, {}, "http://cdn.example/a.png"));
}

// A link leaves for the player's browser only just after a press, one a second.
TEST(OutgoingLinksTest, OnlyJustAfterAPressAndOneASecond) {
  using namespace std::chrono_literals;
  using Verdict = OutgoingLinks::Verdict;
  const OutgoingLinks::Clock::time_point t0{};
  struct Step {
    std::chrono::milliseconds at;
    bool press;  // a press at this time, else a link
    Verdict verdict = Verdict::Send;
  };
  const Step steps[] = {
      {0ms, false, Verdict::NotPressed},     // a page's own move, before any press
      {100ms, true},                         //
      {150ms, false, Verdict::Send},         // the click's link
      {160ms, false, Verdict::NotPressed},   // the press is used up
      {400ms, true},                         //
      {450ms, false, Verdict::TooSoon},      // a press, but a link went out just before
      {2000ms, true},                        //
      {3001ms, false, Verdict::NotPressed},  // too long after the press
      {4000ms, true},                        //
      {4100ms, false, Verdict::Send},
  };
  OutgoingLinks links;
  for (const Step& step : steps) {
    if (step.press) {
      links.Pressed(t0 + step.at);
    } else {
      EXPECT_EQ(links.Admit(t0 + step.at), step.verdict) << step.at.count();
    }
  }
  // The launcher keeps only the spacing.
  OutgoingLinks launcher;
  EXPECT_EQ(launcher.Admit(t0, false), Verdict::Send);
  EXPECT_EQ(launcher.Admit(t0 + 999ms, false), Verdict::TooSoon);
  EXPECT_EQ(launcher.Admit(t0 + 1000ms, false), Verdict::Send);
}

}  // namespace
