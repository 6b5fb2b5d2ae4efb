#pragma once
// The launcher window: one borderless, skinned window with the news page, the progress gauge,
// the status and size labels and the play and exit buttons. It is the controller's view: it
// lays the controls out, shows what the controller tells it to, and hands clicks, the
// download's work events and the workers' notifications to the controller. It holds no
// launcher state; only the drag of the window, which concerns nothing but the window, is its own.
// Its handlers do not catch: the controller's entry points report their own errors (through
// ShowGeneralError), and the window's own reactions (dragging, the exit button) cannot fail;
// the buttons' pictures report theirs through the general error box as well.
#include <QWidget>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/notifications.h"
#include "ui/progress_relay.h"
#include "update/controller/launcher_view.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;

namespace platform {
class QtNotificationTarget;
}  // namespace platform

namespace update {
class LauncherController;
}  // namespace update

namespace ui {

class Browser;
class TGauge;
class TImgBtn;

class TClientForm : public QWidget, public update::LauncherView {
  Q_OBJECT

 public:
  // Lays the controls out; the controller is attached and started by the caller.
  explicit TClientForm(QWidget* parent = nullptr);
  ~TClientForm() override;

  // Where clicks, work events and notifications go from now on; nullptr detaches (the window
  // is closing).
  void SetController(update::LauncherController* controller) { controller_ = controller; }

  // Controls, in the order they are created; later ones are drawn over earlier ones.
  QLabel* BcgImg = nullptr;
  TGauge* ProgressBar = nullptr;
  QLabel* StatusLabel = nullptr;
  QLabel* SizeLabel = nullptr;
  Browser* WebBrowser = nullptr;
  QTimer* WD_Timer = nullptr;
  TImgBtn* PlayButton = nullptr;
  TImgBtn* ExitButton = nullptr;
  // The window's menu, opened by a right click anywhere on the window (the news page aside,
  // which is a page of its own), by the Menu key and by Shift+F10. Its item is asked of the
  // controller each time it opens.
  QMenu* WindowMenu = nullptr;
  QAction* DownloadAction = nullptr;
  QAction* RepairAction = nullptr;
  // "Ограничение скорости": the listed limits and, when the operator's default is another,
  // that one too.
  QMenu* LimitMenu = nullptr;
  QAction* OtherLimitAction = nullptr;

  // The drag's grab point inside the picture.
  std::int32_t DragX = 0;
  std::int32_t DragY = 0;

  void ExitButtonClick();
  bool EndRequested() const { return endRequested_; }

  // Dragging the borderless window by its background.
  void BcgImgMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void BcgImgMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void WD_TimerTimer();

  // Opens the window's menu at a point of the screen, with its item as the controller says.
  void ShowWindowMenu(const QPoint& globalPosition);

  // Where the workers send their notifications, and where the patch download raises its work
  // events (on its own thread).
  platform::NotificationTarget& Notifier();
  platform::HttpWorkEvents& ProgressEvents() { return progressRelay_; }
  // From the window's thread, before the workers are waited for: later notifications are
  // dropped and waiting senders released.
  void DropNotifications();

  // The view the controller drives.
  void ShowSkin() override;
  void CreateButtons() override;
  void ShowPlayButtonLook(const update::ButtonLook& look) override;
  void SetStatusText(const std::string& text) override;
  void ShowSizeText(const std::string& text) override;
  void HideSizeText() override;
  void SetGaugeMaximum(std::int32_t maximum) override;
  void SetGaugeProgress(std::int32_t position) override;
  void Navigate(const std::string& address) override;
  void AllowNewsHosts(const std::vector<std::string>& hosts) override;
  void GameStarted() override;
  void InstallStarting() override;
  void InstallEnded() override;
  void ShowMessage(const std::string& text) override;
  void ShowInformation(const std::string& text) override;
  void ShowErrorBox(const std::string& caption, const std::string& text) override;
  void ShowGeneralError(const std::string& text) override;
  void RequestEnd() override;

 signals:
  // The launcher is to end (the exit button, or settings that cannot be read).
  void endRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Tab and Shift+Tab go round the two buttons, wherever the focus is.
  bool focusNextPrevChild(bool next) override;
  // The window system's close (Alt+F4, the task bar) is the exit button's.
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void CreateControls();
  void SetSizeText(const std::string& text);
  // A button's picture that failed to load on a pointer event.
  void ShowButtonError(const std::exception& error);
  void Dispatch(const platform::Notification& message);
  void ProgressArrived();

 private slots:
  // Applies the work events gathered so far; queued by name from the download's thread.
  void DrainProgress();

 private:
  update::LauncherController* controller_ = nullptr;
  bool endRequested_ = false;
  bool statusLabelPressed_ = false;
  // A right press that took part in a drag: its context menu event opens no menu.
  bool rightPressDragged_ = false;
  ProgressRelay progressRelay_;
  std::unique_ptr<platform::QtNotificationTarget> notifier_;
};

}  // namespace ui
