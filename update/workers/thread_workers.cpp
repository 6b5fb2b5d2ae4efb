#include "update/workers/thread_workers.h"

#include <utility>

#include "update/download/download_thread.h"

ThreadWorkers::ThreadWorkers(platform::NotificationTarget& target,
                             platform::HttpWorkEvents& progress)
    : target_(target) {
  downloader_.SetWorkEvents(&progress);
}

ThreadWorkers::~ThreadWorkers() {
  StopAll();
  downloader_.SetWorkEvents(nullptr);
}

void ThreadWorkers::FetchServerInfo(const std::string& url, const platform::TrustedKeys& updateKeys,
                                    const std::string& clientPath, ServerInfoList& info,
                                    bool& connectionFailed) {
  ::FetchServerInfo(IdHttp, url, clientPath, info, connectionFailed, updateKeys);
}

void ThreadWorkers::StartDownload(const DownloadJob& job) {
  workers_.Start([this, job](const std::atomic<bool>&) {
    TDownloadThread::Run(job.url, job.fileName, downloader_, target_, job.updateKeys, job.manifest);
  });
}

void ThreadWorkers::StartInstall(const InstallJob& job) {
  workers_.Start(
      [this, job](const std::atomic<bool>& stop) { TInstallThread::Run(job, target_, stop); });
}

void ThreadWorkers::StopAll() {
  downloader_.Abort();
  workers_.StopAndJoin();
}
