// A chain of update steps on a household line: how long from the first press to the newest
// version, with the press made again the moment each step allows, when each step's download waits
// for the press (the flow without downloading ahead) and when the next step downloads while this
// one installs. And the speed limit itself: its accuracy and what it costs.
//
// 1. Three 256 MiB patches (each one uncompressed file the install writes into the client) on a
//    loopback site. The install of one is timed first; the downloads are then limited to the rate
//    at which a patch takes as long to download as to install, where overlapping the two matters
//    most. The launcher controller runs with its real workers, a recording view in place of the
//    window. Goal: the new flow at most 0.7 x the old.
// 2. 2 MiB/s for 30 s from a server in another process: the rate measured in this program's own
//    clock within 10% of the limit, and this process's CPU time under 5% of the wall time.
//
//   update_chain_bench [patch MiB, default 256] [limit seconds, default 30]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/http.h"
#include "platform/net/rate_limit.h"
#include "platform/registry/registry.h"
#include "support/loopback_server.h"
#include "support/mpq_fixture_storm.h"
#include "support/recording_view.h"
#include "support/temp_dir.h"
#include "support/update_site.h"
#include "update/controller/launcher_controller.h"
#include "update/settings/settings.h"
#include "update/workers/thread_workers.h"
#include "update/workers/worker_notifications.h"

using namespace update;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The window's thread, as far as the workers see it: a Send waits until this thread has handled
// the notification.
class Pump : public platform::NotificationTarget {
 public:
  void Send(const platform::Notification& notification) override {
    std::unique_lock lock(mutex_);
    queue_.push_back(notification);
    const std::uint64_t ticket = ++queued_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return handled_ >= ticket; });
  }
  // Handles what has been sent, waiting up to `wait` for the first.
  template <typename Handler>
  void HandleFor(std::chrono::milliseconds wait, Handler handle) {
    for (;;) {
      std::optional<platform::Notification> next;
      {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, wait, [&] { return !queue_.empty(); });
        if (queue_.empty()) return;
        next = queue_.front();
        queue_.pop_front();
      }
      handle(*next);
      std::lock_guard lock(mutex_);
      ++handled_;
      changed_.notify_all();
      wait = std::chrono::milliseconds(0);
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<platform::Notification> queue_;
  std::uint64_t queued_ = 0;
  std::uint64_t handled_ = 0;
};

class NoProgress : public platform::HttpWorkEvents {
 public:
  void WorkBegin(std::int64_t) override {}
  void Work(std::int64_t) override {}
  void WorkEnd() override {}
};

const char* const kVersions[] = {"0.83.0", "0.84.0", "0.85.0", "0.86.0"};

std::string PatchName(int step) {
  std::string tag = kVersions[step + 1];
  for (char& c : tag) {
    if (c == '.') c = '_';
  }
  return "patch_" + tag + ".mpq";
}

struct Run {
  double seconds = 0;
  std::vector<double> installs;  // each install's time, from its start to its report
};

// One player's whole chain: a fresh client at the first version, the controller started as the
// window starts it, a press whenever a press is taken, until the client is at the newest.
Run UpdateChain(const fs::path& root, bool ahead, std::int64_t limitKiB) {
  fs::remove_all(root);
  const fs::path launcher = root / "launcher";
  const fs::path client = root / "client";
  fs::create_directories(launcher / "patches");
  fs::create_directories(client / "Veyrmoor Client");
  CurrentFolder inLauncher(launcher);
  {
    platform::Registry registry(platform::RegistryRoot::CurrentUser);
    registry.OpenKey(kSettingsKey, true);
    registry.WriteString("version", kVersions[0]);
    registry.WriteString("clientpath", client.string());
  }
  RecordingView view;
  std::optional<LauncherController> controller;
  Pump pump;
  NoProgress progress;
  ThreadWorkers workers(pump, progress);
  controller.emplace(view, workers, platform::TrustedKeys{});
  controller->Start();
  controller->Config.downloadAhead = ahead;
  controller->SetDownloadLimit(limitKiB);
  if (controller->ConnectionFailed) {
    std::fprintf(stderr, "update_chain_bench: the site did not answer\n");
    std::exit(1);
  }

  Run run;
  Clock::time_point installStart{};
  bool installing = false;
  const Clock::time_point start = Clock::now();
  while (!controller->IsClientCurrent() || workers.Busy()) {
    if (!controller->IsClientCurrent()) controller->PlayButtonClick();
    pump.HandleFor(std::chrono::milliseconds(5), [&](const platform::Notification& n) {
      if (n.number == WM_INSTALL_PROGRESS && !installing) {
        installing = true;
        installStart = Clock::now();
      }
      if (n.number == WM_INSTALL_DONE || n.number == WM_INSTALL_ERROR) {
        run.installs.push_back(installing ? Seconds(Clock::now() - installStart) : 0);
        installing = false;
      }
      controller->Dispatch(n);
    });
    if (!view.boxes.empty()) {
      std::fprintf(stderr, "update_chain_bench: %s\n", view.boxes.front().c_str());
      std::exit(1);
    }
    if (Seconds(Clock::now() - start) > 1800) {
      std::fprintf(stderr, "update_chain_bench: the chain did not end in 30 minutes\n");
      std::exit(1);
    }
  }
  run.seconds = Seconds(Clock::now() - start);
  return run;
}

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// Part 2: a server in a child process (so that its sending is not counted), the limit in this one.
void LimitAccuracy(double seconds) {
  constexpr std::int64_t kLimit = 2 * 1024 * 1024;
  int ports[2];
  if (pipe(ports) != 0) std::exit(1);
  const pid_t child = fork();
  if (child == 0) {
    close(ports[0]);
    LoopbackServer server;
    const std::size_t size = static_cast<std::size_t>(kLimit * (seconds + 30));
    server.Server().Get("/big", [size](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(
          size, "application/octet-stream",
          [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            static const std::string block(64 * 1024, 'v');
            (void)offset;
            return sink.write(block.data(), std::min(length, block.size()));
          });
    });
    server.Start();
    const int port = server.Port();
    if (write(ports[1], &port, sizeof port) != sizeof port) _exit(1);
    pause();
    _exit(0);
  }
  close(ports[1]);
  int port = 0;
  if (read(ports[0], &port, sizeof port) != sizeof port) std::exit(1);

  class Counting : public platform::HttpSink {
   public:
    void Write(const char*, std::size_t size) override { bytes += static_cast<std::int64_t>(size); }
    std::atomic<std::int64_t> bytes{0};
  } sink;
  platform::RateLimit limit;
  limit.SetBytesPerSecond(kLimit);
  platform::HttpClient client;
  client.SetRateLimit(&limit);
  const double cpuBefore = CpuSeconds();
  const Clock::time_point start = Clock::now();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    client.Abort();
  });
  try {
    client.Get("http://127.0.0.1:" + std::to_string(port) + "/big", sink);
  } catch (const platform::HttpError&) {
  }
  const double wall = Seconds(Clock::now() - start);
  const std::int64_t bytes = sink.bytes;
  stopper.join();
  const double cpu = CpuSeconds() - cpuBefore;
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  const double rate = static_cast<double>(bytes) / wall;
  std::printf(
      "limit 2 MiB/s for %.1f s: %.3f MiB/s measured (%.1f%% off; goal within 10%%), CPU %.3f s "
      "= %.2f%% of the wall time (goal under 5%%)\n",
      wall, rate / (1024 * 1024), (rate / static_cast<double>(kLimit) - 1) * 100, cpu,
      cpu / wall * 100);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t patchMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  const double limitSeconds = argc > 2 ? std::strtod(argv[2], nullptr) : 30;

  // Before any thread exists: the child process of part 2 is forked from here.
  LimitAccuracy(limitSeconds);

  TempDir folder;
  TempRegistry registry;
  UpdateSiteServer site;
  ScopedEnvironment host("VEYRMOOR_UPDATE_HOST", site.Host());
  std::string info = "server=set realmlist 127.0.0.1\r\nversion=0.86.0\r\n";
  for (int step = 0; step < 3; ++step) {
    const fs::path patch = folder / "site" / PatchName(step);
    fs::create_directories(patch.parent_path());
    const std::string script = "[file]\r\ndata\\big.bin=%client%\\Veyrmoor Client\\big" +
                               std::to_string(step) + ".bin\r\n";
    MakePatchArchive(patch, script,
                     {{"data\\big.bin", RandomBytes(patchMiB * 1024 * 1024, 11 + step)}});
    site.Put(PatchName(step), ReadFileBytes(patch));
    fs::remove(patch);
    info += std::string(kVersions[step]) + "=" + kVersions[step + 1] + "\r\n";
  }
  site.Put("info.txt", info);
  const double patchBytes = static_cast<double>(patchMiB) * 1024 * 1024;

  // The installs' own time, with downloads as fast as the loopback goes.
  const Run calibration = UpdateChain(folder / "run", false, 0);
  const double install = Mean(calibration.installs);
  const auto limitKiB = static_cast<std::int64_t>(patchBytes / install / 1024);
  std::printf("%zu MiB patches x 3: an install takes %.2f s; downloads limited to %.1f MiB/s\n",
              patchMiB, install, static_cast<double>(limitKiB) / 1024);

  const Run old = UpdateChain(folder / "run", false, limitKiB);
  const Run ahead = UpdateChain(folder / "run", true, limitKiB);
  std::printf(
      "first press to newest version: %.2f s waiting for each press, %.2f s downloading "
      "ahead: %.2f x (goal 0.7 or less)\n",
      old.seconds, ahead.seconds, ahead.seconds / old.seconds);
  std::printf("installs: %.2f s alone, %.2f s while the next step downloads\n", Mean(old.installs),
              Mean(ahead.installs));
  platform::RateLimit::Downloads().SetBytesPerSecond(0);
  return 0;
}
