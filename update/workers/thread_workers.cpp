#include "update/workers/thread_workers.h"

#include <chrono>
#include <utility>

#include "update/download/download_thread.h"
#include "update/site/site_address.h"

ThreadWorkers::ThreadWorkers(platform::NotificationTarget& target,
                             platform::HttpWorkEvents& progress,
                             std::optional<platform::PublicKey> updateKey)
    : target_(target), updateKey_(std::move(updateKey)) {
  downloader_.SetWorkEvents(&progress);
}

ThreadWorkers::~ThreadWorkers() {
  StopAll();
  downloader_.SetWorkEvents(nullptr);
}

FetchedServerInfo ThreadWorkers::FetchServerInfo(const std::string& clientPath) {
  // The window waits for info.txt and its signature, so their transfers share a deadline: the
  // player sees the window within about half a minute whatever the server does. Patches keep
  // only the stall rule; they are large and may be slow.
  IdHttp.StartDeadline(kServerInfoDeadline);
  return ::FetchServerInfo(IdHttp, UpdateSite() + "info.txt", clientPath, updateKey_);
}

void ThreadWorkers::StartDownload(const DownloadJob& job) {
  workers_.Start(
      [this, job](const std::atomic<bool>&) { TDownloadThread::Run(job, downloader_, target_); });
}

void ThreadWorkers::StartInstall(const InstallJob& job) {
  workers_.Start(
      [this, job](const std::atomic<bool>& stop) { TInstallThread::Run(job, target_, stop); });
}

void ThreadWorkers::StopAll() {
  downloader_.Abort();
  workers_.StopAndJoin();
}
