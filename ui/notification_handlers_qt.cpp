// The window's reactions to the workers' notifications, and the status label's explanation
// of the last install error. Every handler runs on the window's thread while the sending
// worker waits for it.
#include <QLabel>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "ui/client_form_qt.h"
#include "update/general_error_handler.h"
#include "update/launcher_state.h"
#include "update/settings.h"
#include "platform/message_box.h"
#include "ui/gauge_qt.h"
#include "update/install_error_text.h"
#include "update/manual_download_address.h"
#include "update/worker_notifications.h"

namespace {

std::int32_t ParameterValue(std::intptr_t value) {
  return static_cast<std::int32_t>(std::clamp<std::intptr_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void TClientForm::Dispatch(const platform::Notification& message) {
  // Work events raised before this notification are shown first, so the size label is
  // already hidden when the download's report arrives.
  DrainProgress();
  Guarded([&] {
    switch (message.number) {
      case WM_DOWNLOAD_DONE:
        WMDownloadDone(message);
        break;
      case WM_INSTALL_DONE:
        WMInstallDone(message);
        break;
      case WM_INSTALL_PROGRESS:
        WMInstallProgress(message);
        break;
      case WM_INSTALL_ERROR:
        WMInstallError(message);
        break;
      case WM_DOWNLOAD_ERROR:
        WMDownloadError(message);
        break;
      default:
        break;
    }
  });
}

void TClientForm::WMDownloadDone(const platform::Notification&) {
  SetStatusText("Загрузка завершена");
  // Also after a failed download: the install then finds no patch and says so.
  StartInstall();
}

void TClientForm::WMInstallDone(const platform::Notification&) {
  CurrentVersion = NextVersion;
  SaveVersion();
  InstallError = 0;
  if (!IsClientCurrent()) {
    UpdatePlayButton();
    return;
  }
  ApplyPlayLook();
  SetStatusText("Обновление успешно установлено");
}

void TClientForm::WMInstallProgress(const platform::Notification& Message) {
  if (Message.wParam == 0) {
    ProgressBar->SetProgress(ParameterValue(Message.lParam));
  } else if (Message.wParam == 1) {
    ProgressBar->SetMaxValue(ParameterValue(Message.lParam));
  }
}

void TClientForm::WMInstallError(const platform::Notification& Message) {
  // The worker hands its detail over with the report instead of writing it from its thread.
  ErrorDetail = Message.text;
  SetStatusText("Ошибка (нажмите для информации)");
  InstallError = ParameterValue(Message.lParam);
}

void TClientForm::WMDownloadError(const platform::Notification& Message) {
  DownloadErrorText = Message.text;
  SetStatusText("Ошибка загруки патча");
  SizeLabel->hide();
  const std::string address = ManualDownloadAddress(UpdateScheme(), UpdateHost(), NextVersion);
  const std::string text =
      "Во время установки патча, была обнаружена ошибка\r\nВы можете попробовать скачать снова, "
      "или же скачать патч в ручную по этой ссылке:\r\n" +
      address + "\r\n" + "Подробная информация об ошибке:" + "\r\n" + DownloadErrorText;
  platform::CurrentMessageBoxes().Show("Error", text, platform::MessageBoxIcon::Error);
}

void TClientForm::StatusLabelClick() {
  platform::ShowMessage(InstallErrorExplanation(InstallError, ErrorDetail));
}
