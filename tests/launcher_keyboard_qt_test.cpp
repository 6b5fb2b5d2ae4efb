// The launcher window without a mouse: real key events through the window system reach the
// buttons, and what an accessibility tool reads of the window names every control a player
// needs. Against a real update site on loopback, a registry store of its own and the demo skin.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/launcher_sandbox.h"
#include "support/message_box_recorder.h"
#include "support/update_site.h"
#include "support/wait_qt.h"
#include "ui/img_btn_qt.h"
#include "ui/launcher_window_qt.h"
#include "ui/news/browser_qt.h"

using namespace ui;

namespace {

const char kInfo[] =
    "server=set realmlist logon.veyrmoor.test\r\nversion=0.85.0\r\n"
    "0.83.0=0.84.0\r\n0.84.0=0.85.0\r\n";

// One control as a screen reader finds it.
struct Spoken {
  QAccessible::Role role;
  std::string name;
  bool operator==(const Spoken&) const = default;
};

std::vector<Spoken> AccessibleTree(QAccessibleInterface* node) {
  std::vector<Spoken> found;
  for (int i = 0; i < node->childCount(); ++i) {
    QAccessibleInterface* child = node->child(i);
    if (child == nullptr || child->state().invisible) continue;
    found.push_back({child->role(), child->text(QAccessible::Name).toStdString()});
    for (const Spoken& below : AccessibleTree(child)) found.push_back(below);
  }
  return found;
}

bool Holds(const std::vector<Spoken>& tree, const Spoken& wanted) {
  for (const Spoken& node : tree) {
    if (node == wanted) return true;
  }
  return false;
}

class LauncherKeyboardTest : public ::testing::Test {
 protected:
  LauncherKeyboardTest() {
    site_.Put("info.txt", kInfo);
    site_.Put("News.html", "<html><body>news</body></html>");
  }

  // The window as the player meets it: shown, and active, as a new window is.
  void Open(LauncherWindow& launcher) {
    TClientForm& form = launcher.ClientForm;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }
  void Key(TClientForm& form, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(form.windowHandle(), key, modifiers);
  }

  UpdateSiteServer site_;
  LauncherSandbox sandbox_{site_.Host()};
  MessageBoxRecorder boxes_;
};

TEST_F(LauncherKeyboardTest, ReturnAloneUpdatesAndTabGoesRoundTheTwoButtons) {
  using namespace std::chrono_literals;
  sandbox_.InstallSettings("0.83.0");
  LauncherWindow launcher;
  TClientForm& form = launcher.ClientForm;
  Open(launcher);
  ASSERT_EQ(QApplication::focusWidget(), form.PlayButton);

  // The site holds its answer for the patch until the status has been read: a quick 404
  // would otherwise turn it into the download-failure text first.
  auto looked = std::make_shared<std::atomic<bool>>(false);
  site_.Route("patch_0_84_0.mpq", [looked](const httplib::Request&, httplib::Response& response) {
    for (int i = 0; i < 200 && !*looked; ++i) std::this_thread::sleep_for(50ms);
    response.status = 404;
  });
  Key(form, Qt::Key_Return);
  EXPECT_TRUE(WaitUntil([&] { return site_.RequestCount("patch_0_84_0.mpq") >= 1; }));
  EXPECT_EQ(form.StatusLabel->text().toStdString().rfind("Загрузка", 0), 0u)
      << form.StatusLabel->text().toStdString();
  *looked = true;

  const std::pair<Qt::KeyboardModifiers, TImgBtn*> steps[] = {
      {Qt::NoModifier, form.ExitButton},
      {Qt::NoModifier, form.PlayButton},
      {Qt::ShiftModifier, form.ExitButton},
      {Qt::ShiftModifier, form.PlayButton},
  };
  for (const auto& [modifiers, expected] : steps) {
    Key(form, Qt::Key_Tab, modifiers);
    EXPECT_EQ(QApplication::focusWidget(), expected);
  }
  // The news area takes the focus a click gives it; Tab from there comes back to the buttons.
  form.WebBrowser->setFocusPolicy(Qt::ClickFocus);
  form.WebBrowser->setFocus(Qt::MouseFocusReason);
  Key(form, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form.PlayButton);
}

TEST_F(LauncherKeyboardTest, ExitByKeyboardEndsAsTheExitButtonDoes) {
  struct Case {
    const char* what;
    std::function<void(TClientForm&)> keys;
  };
  const Case cases[] = {
      {"Shift+Tab to exit, then Space",
       [this](TClientForm& form) {
         Key(form, Qt::Key_Tab, Qt::ShiftModifier);
         Key(form, Qt::Key_Space);
       }},
      {"Alt+F4", [this](TClientForm& form) { Key(form, Qt::Key_F4, Qt::AltModifier); }},
      {"the window system's close", [](TClientForm& form) { form.close(); }},
  };
  sandbox_.InstallSettings("0.85.0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LauncherWindow launcher;
    TClientForm& form = launcher.ClientForm;
    Open(launcher);
    int ends = 0;
    QObject::connect(&form, &TClientForm::endRequested, [&] { ++ends; });
    c.keys(form);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(form.EndRequested());
  }
}

TEST_F(LauncherKeyboardTest, AScreenReaderFindsBothButtonsTheStatusAndTheNews) {
  struct Case {
    const char* installed;
    const char* play;
  };
  for (const Case& c : {Case{"0.83.0", "Обновить"}, Case{"0.85.0", "Играть"}}) {
    SCOPED_TRACE(c.installed);
    sandbox_.InstallSettings(c.installed);
    LauncherWindow launcher;
    TClientForm& form = launcher.ClientForm;
    Open(launcher);
    form.SetStatusText("Загрузка обновления (0.84.0)");

    const std::vector<Spoken> tree = AccessibleTree(QAccessible::queryAccessibleInterface(&form));
    EXPECT_TRUE(Holds(tree, {QAccessible::PushButton, c.play}));
    EXPECT_TRUE(Holds(tree, {QAccessible::PushButton, "Выход"}));
    EXPECT_TRUE(Holds(tree, {QAccessible::StaticText, "Загрузка обновления (0.84.0)"}));
    EXPECT_TRUE(Holds(tree, {QAccessible::Pane, "Новости"}));

    QAccessibleInterface* play = QAccessible::queryAccessibleInterface(form.PlayButton);
    EXPECT_TRUE(play->state().focusable);
    EXPECT_TRUE(play->state().focused);
    EXPECT_EQ(play->text(QAccessible::Description), form.PlayButton->toolTip());
    ASSERT_NE(play->actionInterface(), nullptr);
    EXPECT_TRUE(
        play->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  }
}

// A press from an accessibility tool is a click: on the update look it starts the step.
TEST_F(LauncherKeyboardTest, TheToolsPressActionPressesTheButton) {
  sandbox_.InstallSettings("0.83.0");
  LauncherWindow launcher;
  TClientForm& form = launcher.ClientForm;
  Open(launcher);
  QAccessible::queryAccessibleInterface(form.PlayButton)
      ->actionInterface()
      ->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(WaitUntil([&] { return site_.RequestCount("patch_0_84_0.mpq") >= 1; }));
}

}  // namespace
