/*
 * Keeps one list entry per started thread; a body that returns marks its entry finished, and the
 * next Start or Busy joins that thread and drops the entry.
 */
#include "update/workers/worker_set.h"

#include "platform/log/log.h"
#include "platform/process/thread_name.h"

namespace update {

void WorkerSet::Start(std::string name, std::function<void(const std::atomic<bool>& stop)> body) {
  std::lock_guard lock(mutex_);
  Reap();
  auto worker = std::make_unique<Worker>();
  Worker* raw = worker.get();
  workers_.push_back(std::move(worker));
  raw->thread = std::thread([raw, name = std::move(name), body = std::move(body)] {
    platform::NameCurrentThread(name);
    platform::SetLogThreadName(name);
    body(raw->stop);
    // Set last: once Reap sees it, it joins this thread and frees the Worker.
    raw->finished = true;
  });
}

bool WorkerSet::Busy() {
  std::lock_guard lock(mutex_);
  Reap();
  return !workers_.empty();
}

void WorkerSet::StopAndJoin() {
  std::list<std::unique_ptr<Worker>> workers;
  {
    std::lock_guard lock(mutex_);
    // Emptying the list here lets the joins run without mutex_ held.
    workers.swap(workers_);
  }
  // Every flag is set before the first join, so the workers wind down together.
  for (auto& worker : workers) worker->stop = true;
  for (auto& worker : workers) {
    if (worker->thread.joinable()) worker->thread.join();
  }
}

// The caller holds mutex_.
void WorkerSet::Reap() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if ((*it)->finished) {
      (*it)->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace update
