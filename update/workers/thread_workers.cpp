#include "update/workers/thread_workers.h"

#include <chrono>
#include <utility>

#include "platform/log/log.h"
#include "platform/net/rate_limit.h"
#include "update/download/download_thread.h"
#include "update/repair/repair_thread.h"
#include "update/workers/game_watch.h"

namespace update {

ThreadWorkers::ThreadWorkers(platform::NotificationTarget& target,
                             platform::HttpWorkEvents& progress)
    : target_(target), progress_(progress) {}

ThreadWorkers::~ThreadWorkers() { StopAll(); }

FetchedServerInfo ThreadWorkers::FetchServerInfo(const std::string& url,
                                                 const platform::TrustedKeys& updateKeys,
                                                 const std::string& clientPath) {
  // The window waits for info.txt and its signature, so their transfers share a deadline: the
  // player sees the window within about half a minute whatever the server does. Patches keep
  // only the stall rule; they are large and may be slow.
  IdHttp.StartDeadline(kServerInfoDeadline);
  return update::FetchServerInfo(IdHttp, url, clientPath, updateKeys);
}

FetchedServerInfo ThreadWorkers::FetchServerInfoFromMirrors(const std::vector<std::string>& urls,
                                                            const platform::TrustedKeys& updateKeys,
                                                            const std::string& clientPath) {
  // The deadline the site's fetch started goes on: the window waits for no more than it would
  // for the site alone, however many mirrors there are.
  FetchedServerInfo fetched;
  for (const std::string& url : urls) {
    fetched = update::FetchServerInfo(IdHttp, url, clientPath, updateKeys);
    if (!fetched.failure) {
      platform::LogInfo("server information taken from the mirror " + platform::AddressForLog(url));
      break;
    }
  }
  return fetched;
}

void ThreadWorkers::StartDownload(const DownloadJob& job) {
  auto client = std::make_shared<platform::HttpClient>();
  client->SetWorkEvents(&progress_);
  // The player's speed limit covers what is large: patches and the repair's fetches.
  client->SetRateLimit(&platform::RateLimit::Downloads());
  {
    std::lock_guard<std::mutex> lock(downloadMutex_);
    if (stopping_) client->Abort();
    download_ = client;
  }
  workers_.Start("download", [this, job, client](const std::atomic<bool>&) {
    TDownloadThread::Run(job, *client, target_);
  });
}

void ThreadWorkers::PauseDownload() {
  std::lock_guard<std::mutex> lock(downloadMutex_);
  if (download_ != nullptr) download_->Abort();
}

void ThreadWorkers::StartInstall(const InstallJob& job) {
  workers_.Start("install", [this, job](const std::atomic<bool>& stop) {
    TInstallThread::Run(job, target_, stop);
  });
}

void ThreadWorkers::StartRepair(const RepairJob& job) {
  auto run = std::make_shared<RepairRun>();
  run->client.SetRateLimit(&platform::RateLimit::Downloads());
  {
    std::lock_guard<std::mutex> lock(repairMutex_);
    repair_ = run;
  }
  workers_.Start("repair", [this, job, run](const std::atomic<bool>&) {
    TRepairThread::Run(job, run->client, target_, run->cancel);
  });
}

void ThreadWorkers::CancelRepair() {
  std::lock_guard<std::mutex> lock(repairMutex_);
  if (repair_ == nullptr) return;
  repair_->cancel = true;
  repair_->client.Abort();
}

void ThreadWorkers::WatchGame(std::shared_ptr<platform::StartedProgram> game,
                              std::intptr_t serial) {
  watches_.Start("game watch",
                 [this, game = std::move(game), serial](const std::atomic<bool>& stop) {
                   update::WatchGame(*game, serial, target_, stop);
                 });
}

void ThreadWorkers::StopAll() {
  {
    std::lock_guard<std::mutex> lock(downloadMutex_);
    stopping_ = true;
    if (download_ != nullptr) download_->Abort();
  }
  CancelRepair();
  workers_.StopAndJoin();
  watches_.StopAndJoin();
}

}  // namespace update
