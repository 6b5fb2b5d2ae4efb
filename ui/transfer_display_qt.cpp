// The transfer display: the gauge and the size label follow the Downloader's work events.
// The events are raised on the download worker's thread; the progress relay carries them to
// the window's thread, where they are applied here in the order they were raised.
#include <QLabel>
#include <QMetaObject>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "ui/client_form_qt.h"
#include "update/general_error_handler.h"
#include "update/format_size.h"
#include "ui/gauge_qt.h"

namespace {

// The display counts bytes in 32 bits; a transfer beyond 2 GiB shows the largest count.
std::int32_t DisplayCount(std::int64_t count) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      count, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void TClientForm::DownloaderWorkBegin(std::int32_t AWorkCountMax) {
  ProgressBar->SetProgress(0);
  ProgressBar->SetMaxValue(AWorkCountMax);
}

void TClientForm::DownloaderWork(std::int32_t AWorkCount) {
  ProgressBar->SetProgress(AWorkCount);
  SizeLabel->show();
  SetSizeText(FormatSize(AWorkCount) + " \\ " + FormatSize(ProgressBar->MaxValue()));
}

void TClientForm::DownloaderWorkEnd() { SizeLabel->hide(); }

// Called on the download worker's thread when the relay's queue stops being empty: one queued
// call per batch, however many events the batch then gathers. The call goes by name and the
// events stay in the relay, behind its mutex, so nothing of ours travels through Qt's queue.
void TClientForm::ProgressArrived() {
  QMetaObject::invokeMethod(this, "DrainProgress", Qt::QueuedConnection);
}

void TClientForm::DrainProgress() {
  for (const ProgressRelay::Event& event : progressRelay_.Take()) {
    switch (event.kind) {
      case ProgressRelay::Event::Begin:
        Guarded([&] { DownloaderWorkBegin(DisplayCount(event.value)); });
        break;
      case ProgressRelay::Event::Work:
        Guarded([&] { DownloaderWork(DisplayCount(event.value)); });
        break;
      case ProgressRelay::Event::End:
        Guarded([&] { DownloaderWorkEnd(); });
        break;
    }
  }
}
