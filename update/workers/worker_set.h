#pragma once
// The window's running workers. A worker runs on a thread of its own and nobody waits for it
// while the launcher runs; the set exists so that closing the launcher can ask every running
// worker to stop and then wait for it, before the window and its HTTP client are destroyed.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace update {

class WorkerSet {
 public:
  WorkerSet() = default;
  ~WorkerSet() { StopAndJoin(); }
  WorkerSet(const WorkerSet&) = delete;
  WorkerSet& operator=(const WorkerSet&) = delete;

  // Starts body(stop) on a new thread, named `name` for the system and the support log.
  // Finished workers are reaped here.
  void Start(std::string name, std::function<void(const std::atomic<bool>& stop)> body);

  // True while any started worker has not finished.
  bool Busy();

  // Sets every worker's stop flag and waits for all of them.
  void StopAndJoin();

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
  };
  void Reap();

  std::mutex mutex_;
  std::list<std::unique_ptr<Worker>> workers_;
};

}  // namespace update
