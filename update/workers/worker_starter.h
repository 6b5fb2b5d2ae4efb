#pragma once
// How the controller reaches the network: the start-up's fetch of the server information and
// the workers. The real starter runs each worker on a thread of its own
// (update/workers/thread_workers.h); a test may record the jobs instead, or run them on the spot.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/launch.h"
#include "platform/process/own_program.h"
#include "platform/trust/signature.h"
#include "update/download/download_thread.h"
#include "update/download/patch_manifest.h"
#include "update/install/install_thread.h"
#include "update/repair/repair_thread.h"
#include "update/site/server_info.h"

namespace update {

class WorkerStarter {
 public:
  virtual ~WorkerStarter() = default;
  // Fetches url (the site's info.txt), verified with updateKeys, and writes the realm list under
  // clientPath; a failure comes back for the controller to tell the player (see FetchServerInfo).
  virtual FetchedServerInfo FetchServerInfo(const std::string& url,
                                            const platform::TrustedKeys& updateKeys,
                                            const std::string& clientPath) = 0;
  // After the site's fetch failed: fetches each of urls (the mirrors' info.txt) in turn, within
  // what is left of the start-up's deadline, verified exactly as the site's; the first one
  // accepted comes back (realm list written), else the last failure.
  virtual FetchedServerInfo FetchServerInfoFromMirrors(const std::vector<std::string>& urls,
                                                       const platform::TrustedKeys& updateKeys,
                                                       const std::string& clientPath) {
    FetchedServerInfo fetched;
    for (const std::string& url : urls) {
      fetched = FetchServerInfo(url, updateKeys, clientPath);
      if (!fetched.failure) break;
    }
    return fetched;
  }
  virtual void StartDownload(const DownloadJob& job) = 0;
  // Ends a running download as closing the launcher would (its part kept for the next one);
  // the download's worker then reports done and an aborted error. Nothing when none runs.
  virtual void PauseDownload() = 0;
  virtual void StartInstall(const InstallJob& job) = 0;
  // Starts the check-and-repair worker (update/repair/repair_thread.h).
  virtual void StartRepair(const RepairJob& job) = 0;
  // Asks a running check to end soon; its report (saying cancelled) still comes.
  virtual void CancelRepair() = 0;
  // True while a started worker has not finished.
  virtual bool Busy() = 0;
  // Watches the started game until it ends (update/workers/game_watch.h); the reports carry
  // `serial`. A watch is no worker in the sense of Busy: it holds nothing of an update.
  virtual void WatchGame(std::shared_ptr<platform::StartedProgram> game, std::intptr_t serial) = 0;

  // Starts the launcher's program file anew (after an install replaced it) and returns without
  // waiting; throws platform::LaunchError when it cannot start.
  virtual void StartNewLauncher() { platform::StartOwnProgramAgain(); }
};

}  // namespace update
