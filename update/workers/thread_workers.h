#pragma once
// The real worker starter: each worker runs on a thread of its own and reports through the
// window's notification target. It owns the patch HTTP client, so closing the launcher can
// abort a running transfer before waiting for the workers.
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/net/http.h"
#include "platform/window/notifications.h"
#include "update/workers/worker_set.h"
#include "update/workers/worker_starter.h"

namespace update {

class ThreadWorkers : public WorkerStarter {
 public:
  // The longest the fetch of the server information (info.txt and its signature together) may
  // take before start-up goes on without it.
  static constexpr std::chrono::seconds kServerInfoDeadline{30};

  // progress receives the download's work events on the download's thread; target the
  // workers' notifications. Both must outlive this object.
  ThreadWorkers(platform::NotificationTarget& target, platform::HttpWorkEvents& progress);
  ~ThreadWorkers() override;

  FetchedServerInfo FetchServerInfo(const std::string& url, const platform::TrustedKeys& updateKeys,
                                    const std::string& clientPath) override;
  FetchedServerInfo FetchServerInfoFromMirrors(const std::vector<std::string>& urls,
                                               const platform::TrustedKeys& updateKeys,
                                               const std::string& clientPath) override;
  void StartDownload(const DownloadJob& job) override;
  void PauseDownload() override;
  void StartInstall(const InstallJob& job) override;
  void StartRepair(const RepairJob& job) override;
  void CancelRepair() override;
  bool Busy() override { return workers_.Busy(); }
  void WatchGame(std::shared_ptr<platform::StartedProgram> game, std::intptr_t serial) override;

  // Aborts a running download and a running check, lets a running install finish the line it
  // is on, then waits for them all, and ends the watch over the game (the game itself runs on).
  // The notification target must already drop sends, or a worker waiting for the window's thread
  // would wait for the caller.
  void StopAll();

 private:
  platform::NotificationTarget& target_;
  platform::HttpClient IdHttp;  // the server information's client, used on the window's thread
  platform::HttpWorkEvents& progress_;
  // The running download's client: pausing aborts it, which cannot be undone, so each download
  // gets a new one. Once StopAll has begun, a download that starts is aborted at once.
  std::mutex downloadMutex_;
  std::shared_ptr<platform::HttpClient> download_;
  bool stopping_ = false;
  // A check's own client and cancel flag: cancelling aborts the client, which cannot be undone,
  // so each check gets a new one.
  struct RepairRun {
    platform::HttpClient client;
    std::atomic<bool> cancel{false};
  };
  std::mutex repairMutex_;
  std::shared_ptr<RepairRun> repair_;
  WorkerSet workers_;  // last: its threads go before what they use
  WorkerSet watches_;
};

}  // namespace update
