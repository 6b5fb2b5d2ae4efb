// Entry of the window tests: GoogleTest inside a QApplication (offscreen unless a display
// is given), with the application title every message box uses.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Veyrmoor Client");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
