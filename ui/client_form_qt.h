#pragma once
// The launcher window: one borderless, skinned window with the news page, the progress gauge,
// the status and size labels and the play and exit buttons. Its methods are spread over files
// by concern: start-up and layout here, dragging and the transfer display in ui/, the update
// controller and the worker notification handlers in update/.
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "update/server_info.h"
#include "platform/http.h"
#include "platform/notifications.h"
#include "platform/signature.h"
#include "ui/progress_relay.h"
#include "update/worker_set.h"

class QLabel;
class QTimer;
class TGauge;
class TImgBtn;

namespace platform {
class Browser;
class QtNotificationTarget;
}  // namespace platform

class TClientForm : public QWidget {
  Q_OBJECT

 public:
  // Lays the controls out and runs FormCreate; the window is shown by the caller.
  explicit TClientForm(QWidget* parent = nullptr);
  // Releases waiting workers, aborts a running download and lets a running install finish
  // the line it is on, before any control goes.
  ~TClientForm() override;

  // Controls, in the order they are created; later ones are drawn over earlier ones.
  QLabel* BcgImg = nullptr;
  TGauge* ProgressBar = nullptr;
  QLabel* StatusLabel = nullptr;
  QLabel* SizeLabel = nullptr;
  platform::Browser* WebBrowser = nullptr;
  platform::HttpClient Downloader;
  platform::HttpClient IdHttp;
  QTimer* WD_Timer = nullptr;

  // Launcher state kept by the window.
  std::int32_t DragX = 0;
  std::int32_t DragY = 0;
  TImgBtn* PlayButton = nullptr;
  TImgBtn* ExitButton = nullptr;
  std::int32_t InstallError = 0;
  ServerInfoList ServerInfo;
  bool ConnectionFailed = false;
  std::string DownloadErrorText;

  // Start-up and end.
  void FormCreate();
  void ExitButtonClick();
  bool EndRequested() const { return endRequested_; }

  // Dragging the borderless window by its background.
  void BcgImgMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void BcgImgMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void WD_TimerTimer();

  // The transfer display, fed by the Downloader's work events.
  void DownloaderWorkBegin(std::int32_t AWorkCountMax);
  void DownloaderWork(std::int32_t AWorkCount);
  void DownloaderWorkEnd();

  // The update controller.
  void UpdatePlayButton();
  bool IsClientCurrent() const;
  void PlayButtonClick();
  void StartUpdate();
  void StartInstall();
  void LaunchGame();

  // The workers' notifications and the status label's explanation of the last install error.
  void WMDownloadDone(const platform::Notification& Message);
  void WMInstallDone(const platform::Notification& Message);
  void WMInstallProgress(const platform::Notification& Message);
  void WMInstallError(const platform::Notification& Message);
  void WMDownloadError(const platform::Notification& Message);
  void StatusLabelClick();

  // Where the workers send their notifications.
  platform::NotificationTarget& Notifier();
  // True while a download or install worker has not finished.
  bool WorkerRunning();

 signals:
  // The launcher is to end (the exit button, or settings that cannot be read).
  void endRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void RequestEnd();
  void CreateButtons();
  void SetStatusText(const std::string& text);
  void SetSizeText(const std::string& text);
  void ApplyPlayLook();
  void ApplyUpdateLook();
  void Dispatch(const platform::Notification& message);
  void ProgressArrived();

 private slots:
  // Applies the work events gathered so far; queued by name from the download's thread.
  void DrainProgress();

 private:
  // The operator's key, read once: every fetched info.txt and patch must verify against it.
  // None when the build was made without one.
  const std::optional<platform::PublicKey> updateKey_ = platform::BuiltInUpdateKey();
  bool endRequested_ = false;
  bool statusLabelPressed_ = false;
  ProgressRelay progressRelay_;
  std::unique_ptr<platform::QtNotificationTarget> notifier_;
  // Last member: destroyed first, so no worker outlives what it uses.
  WorkerSet workers_;
};
