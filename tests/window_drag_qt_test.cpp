// Dragging the borderless window by its background, with the pointer and its buttons driven
// through the window system and the drag timer left to tick on its own.
#include <gtest/gtest.h>

#include <QCursor>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "support/launcher_sandbox.h"
#include "support/message_box_recorder.h"
#include "support/update_site.h"
#include "support/wait_qt.h"
#include "ui/gauge_qt.h"
#include "ui/img_btn_qt.h"
#include "ui/launcher_window_qt.h"
#include "ui/news/browser_qt.h"

using namespace ui;

namespace {

class WindowDragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site_.Put("info.txt", "version=0.83.0\r\n");
    sandbox_.InstallSettings("0.83.0");
    launcher_ = std::make_unique<LauncherWindow>();
    form_ = &launcher_->ClientForm;
    form_->move(100, 100);
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_));
    ASSERT_TRUE(boxes_.Boxes().empty());
  }

  // A point of the background that belongs to the window's outline and to no other control.
  QPoint BackgroundPoint(QPoint near) const {
    for (int dy = 0; dy < 60; ++dy) {
      for (int dx = 0; dx < 60; ++dx) {
        const QPoint point = near + QPoint(dx, dy);
        if (form_->childAt(point) == form_->BcgImg && form_->mask().contains(point)) return point;
      }
    }
    ADD_FAILURE() << "no background near " << near.x() << "," << near.y();
    return near;
  }

  void Press(Qt::MouseButton button, QPoint at) {
    QTest::mousePress(form_->windowHandle(), button, {}, at);
  }
  void Release(Qt::MouseButton button, QPoint at) {
    QTest::mouseRelease(form_->windowHandle(), button, {}, at);
  }
  // Puts the pointer somewhere on the screen and waits for the window to come under it.
  bool FollowsTo(QPoint pointer, QPoint expectedWindowPos) {
    QCursor::setPos(pointer);
    return WaitUntil([&] { return form_->pos() == expectedWindowPos; });
  }

  UpdateSiteServer site_;
  LauncherSandbox sandbox_{site_.Host()};
  MessageBoxRecorder boxes_;
  std::unique_ptr<LauncherWindow> launcher_;
  TClientForm* form_ = nullptr;
};

TEST_F(WindowDragTest, PressTicksAndReleaseMoveTheWindowUnderThePointerAndStop) {
  const QPoint grab = BackgroundPoint({10, 200});
  QCursor::setPos(form_->mapToGlobal(grab));
  Press(Qt::LeftButton, grab);
  EXPECT_TRUE(form_->WD_Timer->isActive());
  EXPECT_EQ(QPoint(form_->DragX, form_->DragY), grab);

  EXPECT_TRUE(FollowsTo({400, 300}, QPoint(400, 300) - grab));
  EXPECT_TRUE(FollowsTo({-200, 50}, QPoint(-200, 50) - grab));  // off the screen is allowed

  Release(Qt::LeftButton, grab);
  EXPECT_FALSE(form_->WD_Timer->isActive());
  const QPoint resting = form_->pos();
  QCursor::setPos(500, 400);
  QTest::qWait(200);
  EXPECT_EQ(form_->pos(), resting);
}

TEST_F(WindowDragTest, SecondPressDuringADragTakesTheNewGrabPoint) {
  const QPoint first = BackgroundPoint({10, 200});
  const QPoint second = BackgroundPoint({20, 300});
  Press(Qt::LeftButton, first);
  Press(Qt::RightButton, second);
  EXPECT_TRUE(form_->WD_Timer->isActive());
  EXPECT_EQ(QPoint(form_->DragX, form_->DragY), second);
  EXPECT_TRUE(FollowsTo({300, 250}, QPoint(300, 250) - second));
  Release(Qt::RightButton, second);
  Release(Qt::LeftButton, second);
}

TEST_F(WindowDragTest, ReleaseOfAnyButtonEndsTheDragWhileAnotherIsStillHeld) {
  const QPoint grab = BackgroundPoint({10, 200});
  Press(Qt::LeftButton, grab);
  Press(Qt::MiddleButton, grab);
  Release(Qt::MiddleButton, grab);  // the left button is still down
  EXPECT_FALSE(form_->WD_Timer->isActive());
  Release(Qt::LeftButton, grab);  // a release while idle changes nothing
  EXPECT_FALSE(form_->WD_Timer->isActive());
}

TEST_F(WindowDragTest, PressesOnOtherControlsStartNoDrag) {
  QWidget* const others[] = {form_->PlayButton, form_->ExitButton, form_->ProgressBar,
                             form_->WebBrowser};
  for (QWidget* control : others) {
    const QPoint at = control->geometry().center();
    QWidget* const hit = form_->childAt(at);
    ASSERT_TRUE(hit == control || control->isAncestorOf(hit));
    Press(Qt::RightButton, at);
    EXPECT_FALSE(form_->WD_Timer->isActive());
    Release(Qt::RightButton, at);
  }
}

}  // namespace
