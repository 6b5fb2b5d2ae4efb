// The picture button under a simulated pointer. Mouse events enter through the window system
// (QTest's window overloads), so Qt's own enter/leave, implicit grab and double-click detection
// are part of what is tested.
#include "ui/img_btn_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/message_box_recorder.h"
#include "support/temp_dir.h"
#include "ui/picture_file_qt.h"

using namespace ui;

namespace {

// Drives a real TImgBtn inside a shown window and checks which picture it shows, its size, its
// place and the clicks it raises. The fixture writes three pictures into a temporary current
// folder, makes OnClick note the picture showing at that moment, and parks the pointer off the
// button. The table-driven tests then send events to the window handle and compare LoadedFile()
// after each step, while clickLooks_ gives both the number of clicks and their looks. Further
// tests cover files that fail to load, a throwing handler, the focus mark, transparency and the
// hint.
const std::string kNormal = "Pictures\\Normal.png";
const std::string kHover = "Pictures\\Hover.png";
const std::string kPressed = "Pictures\\Pressed.png";

// Pictures of distinct sizes, so AutoSize shows which one was loaded as well.
void WritePicture(const QString& file, QSize size, QColor colour) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(colour);
  ASSERT_TRUE(image.save(file, "PNG"));
}

class ImgBtnTest : public ::testing::Test {
 protected:
  // The pictures must be on disk before ShowNormal(), which loads one of them, and the window must
  // be exposed before the pointer is moved over it.
  void SetUp() override {
    ASSERT_TRUE(QDir().mkdir("Pictures"));
    // Written with slashes, while the button is given the same names with backslashes;
    // LoadedFile() is compared with the backslash form.
    WritePicture("Pictures/Normal.png", {40, 20}, Qt::red);
    WritePicture("Pictures/Hover.png", {42, 21}, Qt::green);
    WritePicture("Pictures/Pressed.png", {44, 22}, Qt::blue);

    window_ = std::make_unique<QWidget>();
    window_->resize(200, 120);
    // The window owns the button as its parent, so button_ is only a borrowed pointer.
    button_ = new TImgBtn(window_.get());
    button_->move(50, 40);
    button_->SetAutoSize(true);
    button_->NormalImage = kNormal;
    button_->HoverImage = kHover;
    button_->PressedImage = kPressed;
    // Reads the look while the handler runs, so a click raised after the button had already
    // changed back would be noticed.
    button_->OnClick = [this] { clickLooks_.push_back(button_->LoadedFile()); };
    button_->ShowNormal();
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // Start with the pointer over the window, away from the button.
    QTest::mouseMove(Window(), kOutside);
  }

  // Deletes the button along with the window while clickLooks_, which the OnClick lambda writes
  // to, still exists; button_ dangles afterwards.
  void TearDown() override { window_.reset(); }

  QWindow* Window() { return window_->windowHandle(); }

  // The button's corner is at (50, 40) and its pictures run from 40x20 to 44x22, so (55, 45) is
  // over it at every size and (150, 100) is off it at every size, yet still within the 200x120
  // window. Move the button or enlarge a picture and both points need another look.
  static constexpr QPoint kInside{55, 45};     // window coordinates, over the button
  static constexpr QPoint kOutside{150, 100};  // window coordinates, off the button

  // Declared before inFolder_, which takes its path; destruction runs the other way round, so
  // inFolder_ goes first.
  TempDir folder_;
  CurrentFolder inFolder_{folder_.Path()};
  MessageBoxRecorder boxes_;
  std::unique_ptr<QWidget> window_;
  TImgBtn* button_ = nullptr;
  std::vector<std::string> clickLooks_;  // picture shown while each click handler ran
};

// One step of the person at the mouse and what the button shows afterwards.
enum class Act {
  MoveIn,
  MoveOut,
  PressLeft,
  PressRight,
  PressMiddle,
  ReleaseLeft,
  ReleaseRight,
  ReleaseMiddle,
  // A whole press, release, press, release in one step, so only the final look is checked here;
  // SecondPressOfADoubleClickShowsThePressedPicture looks in between.
  DoubleClickLeft,
  // Calls the button directly and sends no mouse event.
  ShowNormal
};
struct Step {
  Act act;
  std::string shows;
  // Expected MouseInside, which can differ from what the picture suggests: after ShowNormal over
  // the button the picture is normal but this stays true.
  bool mouseInside;
};
struct Scenario {
  const char* name;
  std::vector<Step> steps;
  // One entry per expected click, in order; empty means that no click may be raised. Coming back
  // with the button held shows the hover picture, so that click is noted as kHover, not kPressed.
  std::vector<std::string> clickLooks;
};

TEST_F(ImgBtnTest, FollowsThePointerAndTheButtons) {
  const Scenario scenarios[] = {
      {"right press and release over the button: no click",
       {{Act::MoveIn, kHover, true},
        {Act::PressRight, kPressed, true},
        {Act::ReleaseRight, kHover, true}},
       {}},
      {"middle press and release over the button: no click",
       {{Act::MoveIn, kHover, true},
        {Act::PressMiddle, kPressed, true},
        {Act::ReleaseMiddle, kHover, true}},
       {}},
      {"left click: the handler runs while the pressed picture shows",
       {{Act::MoveIn, kHover, true},
        {Act::PressLeft, kPressed, true},
        {Act::ReleaseLeft, kHover, true}},
       {kPressed}},
      {"left press moved off and released outside: no click",
       {{Act::MoveIn, kHover, true},
        {Act::PressLeft, kPressed, true},
        {Act::MoveOut, kNormal, false},
        {Act::ReleaseLeft, kNormal, false}},
       {}},
      {"left press moved off and back, released over the button: a click",
       {{Act::MoveIn, kHover, true},
        {Act::PressLeft, kPressed, true},
        {Act::MoveOut, kNormal, false},
        {Act::MoveIn, kHover, true},
        {Act::ReleaseLeft, kHover, true}},
       {kHover}},
      {"double-click: one click, for the first press and release",
       {{Act::MoveIn, kHover, true}, {Act::DoubleClickLeft, kHover, true}},
       {kPressed}},
      {"ShowNormal with the pointer inside keeps MouseInside",
       {{Act::MoveIn, kHover, true},
        {Act::ShowNormal, kNormal, true},
        {Act::PressRight, kPressed, true},
        {Act::ReleaseRight, kHover, true}},
       {}},
      {"leaving shows the normal picture",
       {{Act::MoveIn, kHover, true}, {Act::MoveOut, kNormal, false}},
       {}},
  };
  // Same order as the index worked out below: normal, hover, pressed.
  const QSize sizeOf[] = {{40, 20}, {42, 21}, {44, 22}};
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // All scenarios share one button, and most end with the pointer over it. Moving off resets
    // MouseInside, ShowNormal() resets the picture, and the list is emptied last so that it holds
    // this scenario's clicks only.
    QTest::mouseMove(Window(), kOutside);
    button_->ShowNormal();
    clickLooks_.clear();
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      const Step& step = scenario.steps[i];
      SCOPED_TRACE(testing::Message() << "step " << i);
      switch (step.act) {
        case Act::MoveIn:
          QTest::mouseMove(Window(), kInside);
          break;
        case Act::MoveOut:
          QTest::mouseMove(Window(), kOutside);
          break;
        case Act::PressLeft:
          QTest::mousePress(Window(), Qt::LeftButton, {}, kInside);
          break;
        case Act::PressRight:
          QTest::mousePress(Window(), Qt::RightButton, {}, kInside);
          break;
        case Act::PressMiddle:
          QTest::mousePress(Window(), Qt::MiddleButton, {}, kInside);
          break;
        case Act::ReleaseLeft:
          // The release must happen where the last move left the pointer, or it would itself count
          // as a move. After MoveOut, MouseInside is false and the release goes to kOutside.
          QTest::mouseRelease(Window(), Qt::LeftButton, {},
                              button_->MouseInside ? kInside : kOutside);
          break;
        case Act::ReleaseRight:
          QTest::mouseRelease(Window(), Qt::RightButton, {}, kInside);
          break;
        case Act::ReleaseMiddle:
          QTest::mouseRelease(Window(), Qt::MiddleButton, {}, kInside);
          break;
        case Act::DoubleClickLeft:
          QTest::mouseDClick(Window(), Qt::LeftButton, {}, kInside);
          break;
        case Act::ShowNormal:
          button_->ShowNormal();
          break;
      }
      EXPECT_EQ(button_->LoadedFile(), step.shows);
      EXPECT_EQ(button_->MouseInside, step.mouseInside);
      // A hover step gives index 1, so the button must measure 42x21.
      const int index = step.shows == kNormal ? 0 : step.shows == kHover ? 1 : 2;
      EXPECT_EQ(button_->size(), sizeOf[index]) << "sized to its picture";
      EXPECT_EQ(button_->pos(), QPoint(50, 40)) << "top-left corner stays";
    }
    EXPECT_EQ(clickLooks_, scenario.clickLooks);
  }
  // A picture that failed to load would have been reported in a message box.
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// Keys through the window system to the focused button: Space clicks on its release, Return on
// its press, a held key clicks once, and Space released elsewhere clicks as little as a mouse
// released off the button.
TEST_F(ImgBtnTest, SpaceAndReturnPressLikeAClick) {
  // Sits in the window's top-left 10x10 pixels, clear of the button, and is deleted with the
  // window.
  auto* other = new QWidget(window_.get());  // somewhere else for the focus to go
  other->setFocusPolicy(Qt::StrongFocus);
  other->setGeometry(0, 0, 10, 10);
  other->show();
  // Key events go to the focus widget of the active window, so without activation hasFocus() below
  // would be false.
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  enum class Key { SpaceDown, SpaceUp, SpaceRepeat, Return, ReturnRepeat, FocusAway };
  struct KeyStep {
    Key key;
    std::string shows;
  };
  struct KeyScenario {
    const char* name;
    std::vector<KeyStep> steps;
    std::vector<std::string> clickLooks;
  };
  // The pointer stays outside throughout, so a finished press goes back to the normal picture, not
  // to hover.
  const KeyScenario scenarios[] = {
      {"Space: pressed while down, the click on its release",
       {{Key::SpaceDown, kPressed}, {Key::SpaceUp, kNormal}},
       {kPressed}},
      {"Space held: one click",
       {{Key::SpaceDown, kPressed}, {Key::SpaceRepeat, kPressed}, {Key::SpaceUp, kNormal}},
       {kPressed}},
      {"Return: a click at once", {{Key::Return, kNormal}}, {kPressed}},
      {"Return held: one click",
       {{Key::Return, kNormal}, {Key::ReturnRepeat, kNormal}},
       {kPressed}},
      {"Space down, focus away: no click",
       {{Key::SpaceDown, kPressed}, {Key::FocusAway, kNormal}, {Key::SpaceUp, kNormal}},
       {}},
  };
  for (const KeyScenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // Needed each time, because a scenario with FocusAway would leave the focus on the other
    // widget.
    button_->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button_->hasFocus());
    button_->ShowNormal();
    clickLooks_.clear();
    for (const KeyStep& step : scenario.steps) {
      switch (step.key) {
        case Key::SpaceDown:
          QTest::keyPress(Window(), Qt::Key_Space);
          break;
        case Key::SpaceUp:
          QTest::keyRelease(Window(), Qt::Key_Space);
          break;
        case Key::SpaceRepeat:
        case Key::ReturnRepeat: {
          const bool space = step.key == Key::SpaceRepeat;
          // Built by hand for the last argument, which marks the event as an auto-repeat. In the
          // Return scenario it comes after keyClick has already released the key, so that mark
          // alone tells it from a new press.
          QKeyEvent repeat(QEvent::KeyPress, space ? Qt::Key_Space : Qt::Key_Return, {},
                           space ? " " : "\r", true);
          QCoreApplication::sendEvent(QApplication::focusWidget(), &repeat);
          break;
        }
        case Key::Return:
          // Sends press and release together, so the pressed picture can be seen only through
          // clickLooks_.
          QTest::keyClick(Window(), Qt::Key_Return);
          break;
        case Key::FocusAway:
          // The Space release that follows goes to the other widget, so losing the focus alone
          // must bring back the normal picture.
          other->setFocus(Qt::TabFocusReason);
          break;
      }
      EXPECT_EQ(button_->LoadedFile(), step.shows);
    }
    EXPECT_EQ(clickLooks_, scenario.clickLooks);
  }
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// Tab reaches the button and a click does not (the mouse's looks stay as they were); the focus
// shows as a mark over the picture, in the picture's own colours, and nowhere else.
TEST_F(ImgBtnTest, TheFocusShowsAsAMarkDrawnFromThePicture) {
  EXPECT_EQ(button_->focusPolicy(), Qt::TabFocus);
  QImage face(40, 20, QImage::Format_ARGB32);
  face.fill(Qt::transparent);
  // An opaque block from (2, 2) to (37, 17), dark on the left and light on the right, with a
  // transparent margin of two pixels.
  for (int x = 2; x < 38; ++x) {
    for (int y = 2; y < 18; ++y)
      face.setPixelColor(x, y, x < 20 ? QColor(20, 60, 20) : QColor(240, 200, 90));
  }
  const QImage mark = TImgBtn::FocusMark(face);
  std::set<QRgb> colours;
  int marked = 0;
  for (int x = 0; x < 40; ++x) {
    for (int y = 0; y < 20; ++y) {
      if (qAlpha(mark.pixel(x, y)) == 0) continue;
      ++marked;
      colours.insert(mark.pixel(x, y));
      // Distance from the block's nearest edge, 0 on the edge itself. (4, 10) gives 2 and may be
      // marked; (20, 10) gives 7 and may not.
      const int inset = std::min({x - 2, 37 - x, y - 2, 17 - y});
      EXPECT_GE(inset, 2) << x << "," << y << ": on or outside the outline";
      EXPECT_LE(inset, 5) << x << "," << y << ": over the face";
    }
  }
  // An empty mark would pass the loop above unnoticed.
  EXPECT_GT(marked, 20);
  // rgb() has full alpha and pixel() includes the alpha, so a half-transparent mark pixel would
  // fail too.
  EXPECT_EQ(colours, (std::set<QRgb>{QColor(240, 200, 90).rgb(), QColor(20, 60, 20).rgb()}));

  // On the fixture's one-tone face the mark is drawn in white and black.
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  button_->clearFocus();  // an activated window hands its first Tab stop the focus
  const QImage plain = button_->grab().toImage();
  button_->setFocus(Qt::TabFocusReason);
  const QImage focused = button_->grab().toImage();
  EXPECT_NE(plain, focused);
  EXPECT_EQ(focused.pixelColor(20, 10), plain.pixelColor(20, 10)) << "the face stays readable";
}

TEST_F(ImgBtnTest, SecondPressOfADoubleClickShowsThePressedPicture) {
  QTest::mouseMove(Window(), kInside);
  // The four events of a double-click one by one, 10 ms apart, to look between them.
  int time = QTest::lastMouseTimestamp + 10000;
  auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
    // The held buttons are those down after the event, hence NoButton for a release, while
    // LeftButton names the one that changed.
    qt_handleMouseEvent(Window(), kInside, Window()->mapToGlobal(kInside), held, Qt::LeftButton,
                        type, {}, time += 10);
    QCoreApplication::processEvents();
  };
  send(QEvent::MouseButtonPress, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, Qt::NoButton);
  EXPECT_EQ(clickLooks_.size(), 1u);
  send(QEvent::MouseButtonPress, Qt::LeftButton);
  EXPECT_EQ(button_->LoadedFile(), kPressed);
  send(QEvent::MouseButtonRelease, Qt::NoButton);
  EXPECT_EQ(button_->LoadedFile(), kHover);
  EXPECT_EQ(clickLooks_.size(), 1u) << "the second click of a double-click raises none";
  // Puts QTest's clock past the hand-made timestamps, so that its later events do not go back in
  // time.
  QTest::lastMouseTimestamp = time + 10000;
}

TEST_F(ImgBtnTest, PictureReplacedOnDiskShowsAtTheNextChange) {
  QTest::mouseMove(Window(), kInside);
  EXPECT_EQ(button_->Picture().pixelColor(0, 0), QColor(Qt::green));
  // Same name, same size and (very likely) the same modification second: nothing may serve
  // the old decoded picture.
  WritePicture("Pictures/Hover.png", {42, 21}, Qt::yellow);
  // Leaving and entering again makes the button load the hover picture afresh.
  QTest::mouseMove(Window(), kOutside);
  QTest::mouseMove(Window(), kInside);
  EXPECT_EQ(button_->Picture().pixelColor(0, 0), QColor(Qt::yellow));
}

TEST_F(ImgBtnTest, MissingHoverPictureIsReportedAtEveryEntryAndTheOldPictureStays) {
  ASSERT_TRUE(QFile::remove("Pictures/Hover.png"));
  for (int entry = 0; entry < 2; ++entry) {
    QTest::mouseMove(Window(), kInside);
    EXPECT_TRUE(button_->MouseInside) << "set before the picture is loaded";
    EXPECT_EQ(button_->LoadedFile(), kNormal);
    EXPECT_EQ(button_->size(), QSize(40, 20));
    QTest::mouseMove(Window(), kOutside);
    EXPECT_FALSE(button_->MouseInside);
  }
  const std::string text = "Cannot open picture file \"Pictures\\Hover.png\": file not found.";
  // One box for each of the two entries: the first failure must not silence the second.
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>(2, text));
  for (const MessageBoxRecorder::Box& box : boxes_.Boxes()) {
    EXPECT_EQ(box.caption, "Veyrmoor Client");
    EXPECT_EQ(box.icon, platform::MessageBoxIcon::Error);
  }
}

TEST_F(ImgBtnTest, FailingClickHandlerGoesToTheErrorHandlerAndSkipsTheRelease) {
  button_->OnClick = [] { throw std::runtime_error("click failed"); };
  std::vector<std::string> errors;
  button_->ErrorHandler = [&](const std::exception& e) { errors.push_back(e.what()); };
  QTest::mouseMove(Window(), kInside);
  QTest::mouseClick(Window(), Qt::LeftButton, {}, kInside);
  EXPECT_EQ(errors, std::vector<std::string>{"click failed"});
  // An ordinary click would end on kHover; the exception skips that change.
  EXPECT_EQ(button_->LoadedFile(), kPressed);
}

TEST_F(ImgBtnTest, ShowNormalThrowsAndKeepsThePictureWhenTheFileCannotBeLoaded) {
  // Real PNG content, so only the extension can be the reason for refusal.
  QFile::copy("Pictures/Normal.png", "Pictures/Normal.xyz");
  QFile::copy("Pictures/Normal.png", "Pictures/Normal.bmp");
  QFile garbage("Pictures/Garbage.png");
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write("\x89PNG\r\n\x1a\nnot really");
  // Flushes the bytes to disk before the button reads them.
  garbage.close();
  struct Failure {
    std::string file;
    std::string message;
  };
  // No file is called Pictures\Normal, yet the error is about the extension: that is checked
  // before the file is looked for.
  const Failure failures[] = {
      {"", "Cannot load a picture: no file name given"},
      {"Pictures\\Missing.png",
       "Cannot open picture file \"Pictures\\Missing.png\": file not found"},
      {"Pictures\\Normal.xyz", "Unknown picture file extension (.xyz) of \"Pictures\\Normal.xyz\""},
      {"Pictures\\Normal", "Unknown picture file extension (.) of \"Pictures\\Normal\""},
      // PNG content under a BMP name: the name's decoder refuses it.
      {"Pictures\\Normal.bmp", "Picture file \"Pictures\\Normal.bmp\" is not a valid picture"},
      {"Pictures\\Garbage.png", "Picture file \"Pictures\\Garbage.png\" is not a valid picture"},
  };
  button_->ShowNormal();
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.file);
    button_->NormalImage = failure.file;
    try {
      button_->ShowNormal();
      ADD_FAILURE() << "no error";
    } catch (const PictureLoadError& e) {
      // Compares only the beginning, so the real message may go on with further detail.
      EXPECT_EQ(std::string(e.what()).substr(0, failure.message.size()), failure.message);
    }
    // NormalImage already holds the failing name, but LoadedFile() still names the last picture
    // that loaded.
    EXPECT_EQ(button_->LoadedFile(), kNormal);
    EXPECT_EQ(button_->Picture().pixelColor(0, 0), QColor(Qt::red));
  }
}

TEST_F(ImgBtnTest, TransparentPixelsShowTheOwnersBackground) {
  QImage half(40, 20, QImage::Format_ARGB32);
  half.fill(Qt::transparent);
  for (int x = 0; x < 20; ++x) {
    for (int y = 0; y < 20; ++y) half.setPixelColor(x, y, Qt::blue);
  }
  ASSERT_TRUE(half.save("Pictures/Half.png"));
  window_->setAutoFillBackground(true);
  QPalette palette = window_->palette();
  palette.setColor(QPalette::Window, Qt::magenta);
  window_->setPalette(palette);
  button_->NormalImage = "Pictures\\Half.png";
  button_->ShowNormal();
  const QImage shot = window_->grab().toImage();
  // Column 5 of the button is in the blue half, column 30 in the transparent one, where the
  // window's magenta must come through.
  EXPECT_EQ(shot.pixelColor(50 + 5, 40 + 5), QColor(Qt::blue));
  EXPECT_EQ(shot.pixelColor(50 + 30, 40 + 5), QColor(Qt::magenta));
}

TEST_F(ImgBtnTest, HintIsTheTooltip) {
  button_->SetHint("Начать играть");
  EXPECT_EQ(button_->Hint(), "Начать играть");
  EXPECT_EQ(button_->toolTip(), QString::fromUtf8("Начать играть"));
}

}  // namespace
