// Program entry: the application, its message boxes and the launcher.
#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>

#include "platform/log/log.h"
#include "platform/window/message_box.h"
#include "platform/window/message_box_qt.h"
#include "ui/launcher_window_qt.h"
#include "ui/translation_qt.h"

int main(int argc, char** argv) {
  // The support log, in the launcher's folder (its current one) beside patches/.
  platform::LogFile log({});
  platform::SetLogThreadName("main");
  QApplication application(argc, argv);
  QApplication::setApplicationName("Veyrmoor Client");
  // Before the window is made: its menus and names are set once, in the player's language.
  ui::InstallLanguage(ui::ConfiguredLanguage(ui::ProgramFolder()));

  platform::QtMessageBoxes boxes;
  platform::SetMessageBoxes(&boxes);
  int result = 0;
  {
    const auto quit = [] { QCoreApplication::quit(); };
    ui::LauncherWindow launcher;  // runs the start-up sequence
    ui::TClientForm& ClientForm = launcher.ClientForm;
    QObject::connect(&ClientForm, &ui::TClientForm::endRequested, &application, quit,
                     Qt::QueuedConnection);
    // An end asked for during start-up still lets the loop start and show the window; the
    // queued request then ends it at its first turn.
    if (ClientForm.EndRequested()) {
      QMetaObject::invokeMethod(&application, quit, Qt::QueuedConnection);
    }
    ClientForm.show();
    // The player just started it: the window takes the keyboard, so Return alone updates or
    // plays, also where no window manager hands new windows the focus.
    ClientForm.activateWindow();
    result = QApplication::exec();
  }
  platform::SetMessageBoxes(nullptr);
  platform::LogInfo("launcher ends");
  return result;
}
