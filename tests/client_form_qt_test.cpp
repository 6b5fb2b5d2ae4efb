// The launcher window's start-up against a real update site on loopback, a registry store of
// its own and the demo skin: what the player sees after each way start-up can go.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/rate_limit.h"
#include "platform/window/message_box.h"
#include "support/launcher_sandbox.h"
#include "support/message_box_recorder.h"
#include "support/temp_dir.h"
#include "support/update_site.h"
#include "support/wait_qt.h"
#include "ui/gauge_qt.h"
#include "ui/img_btn_qt.h"
#include "ui/launcher_window_qt.h"
#include "ui/news/browser_qt.h"
#include "update/settings/settings.h"
#include "update/site/site_address.h"
#include "update/workers/worker_notifications.h"

using namespace update;
using namespace ui;

namespace {

using Box = MessageBoxRecorder::Box;

// Two steps lead from 0.83.0 over 0.84.0 to 0.85.0, the version the site offers. A client at
// 0.83.0 is therefore behind and one at 0.85.0 is current.
const char kInfo[] =
    "server=set realmlist logon.veyrmoor.test\r\nversion=0.85.0\r\n"
    "0.83.0=0.84.0\r\n0.84.0=0.85.0\r\n";

// Gives UTF-8, so that labels compare directly with the Russian literals in this source.
std::string Text(const QLabel* label) { return label->text().toStdString(); }

// The order of the members matters: the sandbox is built from the site's host, so the site must be
// declared first. Each test makes its window in its own body, so the window is gone before any of
// these three is destroyed.
class ClientFormTest : public ::testing::Test {
 protected:
  UpdateSiteServer site_;
  LauncherSandbox sandbox_{site_.Host()};
  MessageBoxRecorder boxes_;
};

// InstallSettings is deliberately not called here, which leaves the launcher without its settings
// key.
TEST_F(ClientFormTest, MissingSettingsKeyShowsBothMessagesAndEndsWithoutTouchingAnything) {
  site_.Put("info.txt", kInfo);
  LauncherWindow launcher;
  TClientForm& form = launcher.ClientForm;

  EXPECT_EQ(boxes_.Texts(),
            (std::vector<std::string>{kClientBrokenMessage, kSettingsBrokenMessage}));
  EXPECT_EQ(boxes_.Boxes().back().caption, "Veyrmoor Client");
  EXPECT_TRUE(form.EndRequested());
  // The end is requested before anything goes over the network, although info.txt is ready to be
  // served.
  EXPECT_TRUE(site_.Requests().empty());
  EXPECT_FALSE(std::filesystem::exists(sandbox_.RealmList()));
  // Looking for the settings must not create the store as a side effect.
  EXPECT_FALSE(std::filesystem::exists(sandbox_.Registry().StorePath()));
  EXPECT_TRUE(form.BcgImg->pixmap().isNull());
}

TEST_F(ClientFormTest, VersionStoredAsNumberStopsStartUpWithAnErrorBoxNamingIt) {
  site_.Put("info.txt", kInfo);
  sandbox_.InstallSettings("0.83.0");
  // Replaces the text value that InstallSettings wrote with a number under the same name; the
  // other settings stay as installed.
  sandbox_.SetNumberSetting("version", 83);
  LauncherWindow launcher;
  TClientForm& form = launcher.ClientForm;

  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  const Box box = boxes_.Boxes().front();
  EXPECT_EQ(box.caption, "Veyrmoor Client");
  EXPECT_EQ(box.icon, platform::MessageBoxIcon::Error);
  EXPECT_NE(box.text.find("version"), std::string::npos) << box.text;
  // Unlike a missing key, a value of the wrong type stops start-up but leaves the window open.
  EXPECT_FALSE(form.EndRequested());
  EXPECT_TRUE(site_.Requests().empty());
  EXPECT_TRUE(form.BcgImg->pixmap().isNull());
  EXPECT_EQ(form.PlayButton, nullptr);
  // The label still shows the text it was created with, which proves that start-up never got as
  // far as setting the status line.
  EXPECT_EQ(Text(form.StatusLabel), "StatusLabel");
}

TEST_F(ClientFormTest, WithoutBackgroundPictureTheServerStepRunsAndTheRestIsSkipped) {
  site_.Put("info.txt", kInfo);
  site_.Put("News.html", "<html><body>news</body></html>");
  sandbox_.InstallSettings("0.83.0");
  // The path is relative, so it is looked up in the current directory, as are the button pictures
  // read further down.
  std::filesystem::remove("Pictures/bcg.png");
  LauncherWindow launcher;
  TClientForm& form = launcher.ClientForm;
  form.show();

  // The file holds exactly what follows "server=" in info.txt, without a line end. It shows that
  // the server step ran before the picture was found missing.
  EXPECT_EQ(ReadFileBytes(sandbox_.RealmList()), "set realmlist logon.veyrmoor.test");
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes().front().icon, platform::MessageBoxIcon::Error);
  EXPECT_NE(boxes_.Boxes().front().text.find("bcg.png"), std::string::npos);
  EXPECT_TRUE(form.mask().isEmpty());
  EXPECT_EQ(form.PlayButton, nullptr);
  EXPECT_EQ(form.ExitButton, nullptr);
  EXPECT_EQ(Text(form.StatusLabel), "StatusLabel");
  // Runs the event loop while it waits, so a page load that had been queued would really reach the
  // site. A plain sleep would hide it.
  QTest::qWait(1000);  // room for a page load that must not come
  EXPECT_EQ(site_.RequestCount("News.html"), 0);
}

TEST_F(ClientFormTest, CompleteStartShapesTheWindowOpensTheNewsAndChoosesThePlayButtonsLook) {
  // One start-up: what the site serves, which version is installed and what the window must then
  // show. A null info means that info.txt is not put on the site.
  struct Case {
    const char* info;
    const char* installed;
    const char* hint;
    bool connectionFailed;
  };
  // With 0.83.0 installed and 0.85.0 offered the button updates; with 0.85.0 installed it plays.
  // In the third case the step from 0.83.0 to 0.84.0 is enough to call for an update, without a
  // "version" line.
  const Case cases[] = {
      {kInfo, "0.83.0", "Обновить клиент", false},
      {kInfo, "0.85.0", "Начать игру", false},
      {"0.83.0=0.84.0", "0.83.0", "Обновить клиент", false},  // no "version" line
      {nullptr, "0.83.0", "Обновить клиент", true},           // info.txt missing: empty list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installed + std::string(" / ") + (c.info != nullptr ? c.info : "404"));
    // Each case gets a site and a sandbox of its own, so no request count or setting carries over.
    // They are used in place of the fixture's, and the site again comes first because the sandbox
    // needs its host.
    UpdateSiteServer site;
    LauncherSandbox sandbox(site.Host());
    // The box recorder is the fixture's and is shared by all cases, so it has to be emptied for
    // each.
    boxes_.Clear();
    if (c.info != nullptr) site.Put("info.txt", c.info);
    site.Put("News.html", "<html><body>news</body></html>");
    sandbox.InstallSettings(c.installed);
    LauncherWindow launcher;
    TClientForm& form = launcher.ClientForm;
    form.show();

    // A failed fetch shows no box before the window: its status line says so.
    EXPECT_TRUE(boxes_.Boxes().empty());
    EXPECT_EQ(launcher.Controller.ConnectionFailed, c.connectionFailed);
    ASSERT_NE(form.PlayButton, nullptr);
    EXPECT_EQ(form.PlayButton->Hint(), c.hint);
    EXPECT_EQ(form.ExitButton->Hint(), "Выход");
    EXPECT_EQ(launcher.Controller.InstallError, 0);
    // The hint is the same for an outdated client and for a failed fetch; only the flag and this
    // line tell the two apart.
    EXPECT_EQ(Text(form.StatusLabel), c.connectionFailed ? "Ошибка загрузки данных с сервера" : "");
    EXPECT_FALSE(form.BcgImg->pixmap().isNull());
    EXPECT_FALSE(form.mask().isEmpty());
    // The page is asked for while events are processed, so the request may come after show()
    // returns. It is expected even when info.txt could not be fetched.
    EXPECT_TRUE(WaitUntil([&] { return site.RequestCount("News.html") == 1; }));
  }
}

TEST_F(ClientFormTest, ControlsSitAtTheirPlacesInCreationOrder) {
  site_.Put("info.txt", kInfo);
  sandbox_.InstallSettings("0.83.0");
  LauncherWindow launcher;
  TClientForm& form = launcher.ClientForm;

  EXPECT_EQ(form.size(), QSize(855, 538));
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form.windowTitle(), "Veyrmoor Client");
  EXPECT_EQ(form.BcgImg->geometry(), QRect(0, 0, 855, 538));
  EXPECT_EQ(form.ProgressBar->geometry(), QRect(32, 464, 793, 41));
  EXPECT_EQ(form.StatusLabel->pos(), QPoint(40, 472));
  // QRect::right() is the last column inside the rectangle, so one is added to get the edge: 746 +
  // 70 = 816. Checking the right edge leaves the label's width open.
  EXPECT_EQ(form.SizeLabel->geometry().right() + 1, 746 + 70);
  EXPECT_EQ(form.SizeLabel->y(), 472);
  EXPECT_TRUE(form.SizeLabel->isHidden());
  EXPECT_EQ(form.WebBrowser->geometry(), QRect(32, 32, 617, 417));
  // The button takes its size from its picture, so a skin with other pictures moves only the
  // expected size, not the corner.
  EXPECT_EQ(form.PlayButton->geometry(),
            QRect(QPoint(660, 62), QImage("Pictures/ActU.png").size()));
  EXPECT_EQ(form.ExitButton->geometry(),
            QRect(QPoint(660, 416), QImage("Pictures/ActE.png").size()));
  EXPECT_EQ(form.WD_Timer->interval(), 40);
  // The timer must stand still until the player drags the window.
  EXPECT_FALSE(form.WD_Timer->isActive());
  EXPECT_EQ(form.ProgressBar->MaxValue(), 100);
  EXPECT_EQ(form.ProgressBar->Progress(), 0);
  // Drawn later, drawn above: the labels over the gauge, the buttons over everything drawn.
  const QObjectList& children = form.children();
  // Qt keeps children in the order they were created and draws later siblings above earlier ones,
  // so the index in this list stands for the stacking order. Calling raise() or lower() on a
  // control would change it as well.
  auto order = [&](QObject* control) { return children.indexOf(control); };
  EXPECT_LT(order(form.BcgImg), order(form.ProgressBar));
  EXPECT_LT(order(form.ProgressBar), order(form.StatusLabel));
  EXPECT_LT(order(form.StatusLabel), order(form.SizeLabel));
  EXPECT_LT(order(form.WebBrowser), order(form.PlayButton));
  EXPECT_LT(order(form.PlayButton), order(form.ExitButton));

  form.show();
  // The position is only worth measuring once the window system has placed the window.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QRect desktop = QGuiApplication::primaryScreen()->geometry();
  // Integer centres are rounded when a side has an even number of pixels, so a distance of up to
  // two pixels, both axes added, still counts as centred.
  EXPECT_LE((form.frameGeometry().center() - desktop.center()).manhattanLength(), 2);
}

TEST_F(ClientFormTest, ExitButtonAsksTheApplicationToEnd) {
  site_.Put("info.txt", kInfo);
  sandbox_.InstallSettings("0.85.0");
  LauncherWindow launcher;
  TClientForm& form = launcher.ClientForm;
  bool signalled = false;
  QObject::connect(&form, &TClientForm::endRequested, [&] { signalled = true; });
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  const QPoint centre = form.ExitButton->geometry().center();
  // The click goes to the native window and not to the button, so Qt must find the control under
  // the point itself. The button's geometry can be used as it is, because the button is a direct
  // child of the form.
  QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, centre);
  EXPECT_TRUE(signalled);
  EXPECT_TRUE(form.EndRequested());
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(ClientFormTest, AnErrorInAHandlerIsShownAndTheWindowGoesOn) {
  site_.Put("info.txt", kInfo);
  sandbox_.InstallSettings("0.83.0");
  LauncherWindow launcher;
  TClientForm& form = launcher.ClientForm;

  // A script without lines makes the install report a maximum of -1, which the gauge refuses.
  platform::Notification maximum{WM_INSTALL_PROGRESS, 1, -1, {}};
  // The checks follow without any waiting, so Send must have run the handler by the time it
  // returns. The handler's error has to end in a box and must not come out of this call.
  form.Notifier().Send(maximum);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes().front(),
            (Box{"Veyrmoor Client", "Value must be between 1 and 2147483647.",
                 platform::MessageBoxIcon::Error}));
  // The refused value left the old maximum in place, so the position of 42 sent next still fits
  // the gauge.
  EXPECT_EQ(form.ProgressBar->MaxValue(), 100);

  platform::Notification position{WM_INSTALL_PROGRESS, 0, 42, {}};
  form.Notifier().Send(position);
  EXPECT_EQ(form.ProgressBar->Progress(), 42);
}

// The window's menu opens wherever the player asks for it, and shows its item as the
// controller has it at that moment: asked anew at each opening.
TEST_F(ClientFormTest, TheWindowMenuOpensByMouseAndKeyboardWithTheControllersItem) {
  // States a client list for 0.85.0 next to the usual lines. The digest only has the right form
  // and the list itself is not on the site, which is enough as long as no repair is started.
  site_.Put("info.txt", std::string(kInfo) + "client_0_85_0.txt.size=10\r\n" +
                            "client_0_85_0.txt.sha256=" + std::string(64, 'a') + "\r\n");
  sandbox_.InstallSettings("0.83.0");
  LauncherWindow launcher;
  TClientForm& form = launcher.ClientForm;
  form.show();
  form.activateWindow();
  // The two keyboard ways need the window to be active, not just visible.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  // A point of the background that belongs to no other control.
  QPoint background(10, 200);
  // Walks down a diagonal from (10, 200) until the point hits the background picture and lies
  // inside the window's mask, since a click outside the mask would miss the window. The bound on x
  // ends the search if no such point exists.
  while (form.childAt(background) != form.BcgImg || !form.mask().contains(background)) {
    background += QPoint(1, 1);
    ASSERT_LT(background.x(), 100);
  }

  // All events go to the native window, so the way from the control under the mouse, or from the
  // focus, up to the window's menu is tested too.
  const std::vector<std::pair<std::string, std::function<void()>>> ways = {
      {"right click on the background",
       [&] { QTest::mouseClick(form.windowHandle(), Qt::RightButton, {}, background); }},
      {"right click on the play button",
       [&] {
         QTest::mouseClick(form.windowHandle(), Qt::RightButton, {},
                           form.PlayButton->geometry().center());
       }},
      {"right click on the status line",
       [&] { QTest::mouseClick(form.windowHandle(), Qt::RightButton, {}, QPoint(400, 485)); }},
      {"the Menu key", [&] { QTest::keyClick(form.windowHandle(), Qt::Key_Menu); }},
      {"Shift+F10", [&] { QTest::keyClick(form.windowHandle(), Qt::Key_F10, Qt::ShiftModifier); }},
  };
  for (const auto& [way, open] : ways) {
    SCOPED_TRACE(way);
    // Going from outdated to current, and back again with the next way, changes the expected item
    // before each opening after the first, so a text left from the last opening would show up.
    for (const bool current : {false, true}) {
      // Only the controller is changed. The window is not told that its menu item is out of date
      // and has to ask when the menu opens.
      launcher.Controller.CurrentVersion = current ? "0.85.0" : "0.83.0";
      launcher.Controller.UpdatePlayButton();
      open();
      ASSERT_TRUE(WaitUntil([&] { return form.WindowMenu->isVisible(); }));
      const std::string text =
          current ? "Проверить файлы игры" : "Проверить файлы игры (сначала обновите игру)";
      EXPECT_EQ(form.RepairAction->text().toStdString(), text);
      EXPECT_EQ(form.RepairAction->isEnabled(), current);
      // What a screen reader reads of it.
      QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(form.WindowMenu);
      ASSERT_NE(menu, nullptr);
      EXPECT_EQ(menu->text(QAccessible::Name).toStdString(), "Меню программы запуска");
      // The two entries are the repair item and the submenu with the speed limits.
      ASSERT_EQ(menu->childCount(), 2);
      EXPECT_EQ(menu->child(0)->text(QAccessible::Name).toStdString(), text);
      EXPECT_EQ(menu->child(0)->state().disabled, !current);
      EXPECT_EQ(menu->child(1)->text(QAccessible::Name).toStdString(), "Ограничение скорости");
      // The menu must be gone before the next way is tried, or the wait for a visible menu would
      // be met by the old one.
      form.WindowMenu->hide();
      ASSERT_TRUE(WaitUntil([&] { return !form.WindowMenu->isVisible(); }));
    }
  }
  // None of it dragged the window or chose anything.
  EXPECT_FALSE(form.WD_Timer->isActive());
  EXPECT_FALSE(launcher.Controller.RepairRunning());
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// The speed limit is chosen in the menu; the choice is checked when the menu opens again, kept
// in the launcher's settings key, and applied to the downloads at once.
TEST_F(ClientFormTest, TheSpeedLimitIsChosenInTheMenuAndKept) {
  site_.Put("info.txt", kInfo);
  sandbox_.InstallSettings("0.83.0");
  LauncherWindow launcher;
  TClientForm& form = launcher.ClientForm;
  // Sends the signal a menu gives before it opens, so its entries are brought up to date without a
  // popup on the screen. Returns the visible entries only, each with its text and check mark.
  const auto items = [&] {
    emit form.WindowMenu->aboutToShow();
    std::vector<std::pair<std::string, bool>> shown;
    for (QAction* action : form.LimitMenu->actions()) {
      if (action->isVisible())
        shown.emplace_back(action->text().toStdString(), action->isChecked());
    }
    return shown;
  };
  using Items = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(items(), (Items{{"Без ограничения", true},
                            {"1 МБ/с", false},
                            {"2 МБ/с", false},
                            {"5 МБ/с", false},
                            {"10 МБ/с", false}}));
  // The index counts hidden actions too, while items() skips them; entry 2 is 2 MB/s in both as
  // long as no hidden action comes before it.
  form.LimitMenu->actions()[2]->trigger();
  // The limiter counts bytes and the setting kilobytes: 2 MB/s is 2048 in the settings and 2048 *
  // 1024 = 2097152 in the limiter.
  EXPECT_EQ(platform::RateLimit::Downloads().BytesPerSecond(), 2048 * 1024);
  EXPECT_EQ(update::LoadDownloadLimit(), 2048u);
  EXPECT_EQ(items()[2], (std::pair<std::string, bool>{"2 МБ/с", true}));
  EXPECT_EQ(items()[0], (std::pair<std::string, bool>{"Без ограничения", false}));
  // A limit the menu does not list, as an operator may set it: shown, and checked.
  launcher.Controller.SetDownloadLimit(3000);
  // 3000 is not a whole number of megabytes, so it is shown in kilobytes, after the fixed entries.
  EXPECT_EQ(items().back(), (std::pair<std::string, bool>{"3000 КБ/с", true}));
  form.LimitMenu->actions()[0]->trigger();
  // Zero stands for no limit.
  EXPECT_EQ(platform::RateLimit::Downloads().BytesPerSecond(), 0);
  // The entry for 3000 disappears once that limit is no longer set, which leaves the five fixed
  // ones.
  EXPECT_EQ(items().size(), 5u);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

}  // namespace
