// ctest-labels: threaded
// The window's running workers: busy while any runs, finished ones let go of on the next look,
// and closing stops every one and waits for it. Workers wait on latches, never on the clock.
#include "update/workers/worker_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace update;

namespace {

// Lets waiters through once it has been counted down to zero. Not std::latch: that waits on
// an atomic, and the MinGW build's standard library (GCC 12) can lose such a wake-up, which
// leaves a worker waiting for ever.
class Latch {
 public:
  explicit Latch(int count) : count_(count) {}
  // Notifies under the lock, so that a waiter let through may destroy the latch at once.
  void CountDown() {
    std::lock_guard lock(mutex_);
    --count_;
    reached_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    reached_.wait(lock, [&] { return count_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable reached_;
  int count_;
};

// True once the set has let go of every worker. A worker counts as finished an instant after
// its body returns, so this looks again until then; a set that never lets go fails the test
// instead of hanging it.
bool BecomesIdle(WorkerSet& workers) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (workers.Busy()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A body that runs until it is asked to stop, as the install worker between lines.
void UntilStopped(const std::atomic<bool>& stop) {
  while (!stop) std::this_thread::yield();
}

TEST(WorkerSet, IsBusyWhileAnyWorkerRuns) {
  WorkerSet workers;
  EXPECT_FALSE(workers.Busy());

  Latch firstMayEnd(1), secondMayEnd(1), firstEnded(1);
  workers.Start("test", [&](const std::atomic<bool>&) {
    firstMayEnd.Wait();
    firstEnded.CountDown();
  });
  workers.Start("test", [&](const std::atomic<bool>&) { secondMayEnd.Wait(); });
  EXPECT_TRUE(workers.Busy());

  firstMayEnd.CountDown();
  firstEnded.Wait();
  EXPECT_TRUE(workers.Busy());  // the second still runs

  secondMayEnd.CountDown();
  EXPECT_TRUE(BecomesIdle(workers));
}

TEST(WorkerSet, FinishedWorkersAreLetGoOfAndNewOnesStartAfterThem) {
  WorkerSet workers;
  std::atomic<int> runs{0};
  for (int round = 0; round < 3; ++round) {
    Latch mayEnd(1);
    workers.Start("test", [&](const std::atomic<bool>& stop) {
      mayEnd.Wait();
      if (!stop) ++runs;
    });
    EXPECT_TRUE(workers.Busy());
    mayEnd.CountDown();
    // Nobody joins the worker: Busy() itself reaps it, and the next Start() finds the set
    // empty.
    EXPECT_TRUE(BecomesIdle(workers));
  }
  EXPECT_EQ(runs, 3);
}

TEST(WorkerSet, StopAndJoinStopsEveryWorkerAndWaitsForIt) {
  constexpr int kWorkers = 3;
  WorkerSet workers;
  Latch allRunning(kWorkers);
  std::atomic<int> stoppedAndEnded{0};
  for (int i = 0; i < kWorkers; ++i) {
    workers.Start("test", [&](const std::atomic<bool>& stop) {
      allRunning.CountDown();
      UntilStopped(stop);
      ++stoppedAndEnded;
    });
  }
  allRunning.Wait();
  EXPECT_EQ(stoppedAndEnded, 0);

  workers.StopAndJoin();
  // Every body has returned by now, each because it was asked to stop.
  EXPECT_EQ(stoppedAndEnded, kWorkers);
  EXPECT_FALSE(workers.Busy());

  // The set stays usable, and a new worker gets a stop flag of its own, not yet set.
  std::atomic<bool> stoppedAtStart{true};
  Latch ran(1);
  workers.Start("test", [&](const std::atomic<bool>& stop) {
    stoppedAtStart = stop.load();
    ran.CountDown();
  });
  ran.Wait();
  EXPECT_FALSE(stoppedAtStart);
  EXPECT_TRUE(BecomesIdle(workers));
}

TEST(WorkerSet, GoingAwayStopsAndWaitsForARunningWorker) {
  std::atomic<bool> ended{false};
  {
    Latch running(1);  // outlives the set, which waits for the worker
    WorkerSet workers;
    workers.Start("test", [&](const std::atomic<bool>& stop) {
      running.CountDown();
      UntilStopped(stop);
      ended = true;
    });
    running.Wait();
  }
  EXPECT_TRUE(ended);
}

}  // namespace
