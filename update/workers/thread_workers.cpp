#include "update/workers/thread_workers.h"

#include <chrono>
#include <utility>

#include "platform/log/log.h"
#include "update/download/download_thread.h"
#include "update/site/site_address.h"
#include "update/workers/game_watch.h"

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

void ThreadWorkers::FetchServerInfo(const std::string& clientPath, ServerInfoList& info,
                                    bool& connectionFailed) {
  // The window waits for info.txt and its signature, so their transfers share a deadline: the
  // player sees the window within about half a minute whatever the server does. Patches keep
  // only the stall rule; they are large and may be slow.
  IdHttp.StartDeadline(kServerInfoDeadline);
  ::FetchServerInfo(IdHttp, UpdateSite() + "info.txt", clientPath, info, connectionFailed,
                    updateKey_);
}

void ThreadWorkers::StartDownload(const DownloadJob& job) {
  workers_.Start([this, job](const std::atomic<bool>&) {
    platform::SetLogThreadName("download");
    TDownloadThread::Run(job.url, job.fileName, downloader_, target_, job.updateKey, job.manifest);
  });
}

void ThreadWorkers::StartInstall(const InstallJob& job) {
  workers_.Start([this, job](const std::atomic<bool>& stop) {
    platform::SetLogThreadName("install");
    TInstallThread::Run(job, target_, stop);
  });
}

void ThreadWorkers::WatchGame(std::shared_ptr<platform::StartedProgram> game,
                              std::intptr_t serial) {
  watches_.Start([this, game = std::move(game), serial](const std::atomic<bool>& stop) {
    ::WatchGame(*game, serial, target_, stop);
  });
}

void ThreadWorkers::StopAll() {
  downloader_.Abort();
  workers_.StopAndJoin();
  watches_.StopAndJoin();
}
