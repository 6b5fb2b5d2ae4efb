// ctest-labels: threaded
#include "ui/progress_relay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace ui;

namespace {

using ::testing::ElementsAre;
using Event = ProgressRelay::Event;
using std::chrono::milliseconds;

// A window that takes what it is woken for at once, on a clock the test moves.
class InstantWindow {
 public:
  // The relay calls the first function to wake the window and the second to read the time. Taking
  // inside the wake makes each wake one inner vector of deliveries_, so the tests see how events
  // were grouped as well as which ones came.
  InstantWindow()
      : relay_([this] { deliveries_.push_back(relay_.Take()); }, [this] { return now_; }) {}

  ProgressRelay& Relay() { return relay_; }
  void Advance(milliseconds step) { now_ += step; }
  const std::vector<std::vector<Event>>& Deliveries() const { return deliveries_; }

 private:
  // Moves only through Advance, so a test that never calls it has all its events at one instant.
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
  std::vector<std::vector<Event>> deliveries_;
  // Declared last so that it is built after the clock and the list its functions use through this,
  // and destroyed before them.
  ProgressRelay relay_;
};

TEST(ProgressRelay, RunningCountsComeAboutThirtyTimesASecondAndTheLastOneAlways) {
  InstantWindow window;
  window.Relay().WorkBegin(5000);
  // Counts come 1 ms apart, with values 50 to 5000. Those at 33, 66 and 99 ms go out when their
  // interval has passed; the rest are replaced by a newer one. Count 100 comes only 1 ms after the
  // last delivery, so it is held until WorkEnd sends it ahead of End in the same delivery.
  for (int count = 1; count <= 100; ++count) {
    window.Advance(milliseconds(1));
    window.Relay().Work(count * 50);
  }
  window.Relay().WorkEnd();

  EXPECT_THAT(
      window.Deliveries(),
      ElementsAre(ElementsAre(Event{Event::Begin, 5000}), ElementsAre(Event{Event::Work, 33 * 50}),
                  ElementsAre(Event{Event::Work, 66 * 50}),
                  ElementsAre(Event{Event::Work, 99 * 50}),
                  ElementsAre(Event{Event::Work, 5000}, Event{Event::End, 0})));
}

TEST(ProgressRelay, BeginAndEndAreNeverHeldBackOrFolded) {
  InstantWindow window;
  window.Relay().WorkBegin(0);
  window.Relay().Work(10);  // within the interval: held
  window.Relay().WorkEnd();
  // The clock has not moved since the first Begin, yet this one goes out at once and alone. With
  // no count held, the End after it is also a delivery of its own.
  window.Relay().WorkBegin(70);
  window.Relay().WorkEnd();

  EXPECT_THAT(window.Deliveries(),
              ElementsAre(ElementsAre(Event{Event::Begin, 0}),
                          ElementsAre(Event{Event::Work, 10}, Event{Event::End, 0}),
                          ElementsAre(Event{Event::Begin, 70}), ElementsAre(Event{Event::End, 0})));
}

TEST(ProgressRelay, ACountHeldBackGoesOutWithTheFirstTickAfterTheInterval) {
  InstantWindow window;
  window.Relay().WorkBegin(4096);
  window.Relay().Work(1536);  // then the transfer stalls
  // No time has passed since Begin, so this tick sends nothing and wakes nobody.
  window.Relay().WorkTick();
  // Exactly one interval is enough. The first tick after it sends 1536; the second finds nothing
  // held and must not cause an empty delivery.
  window.Advance(ProgressRelay::kWorkInterval);
  window.Relay().WorkTick();
  window.Relay().WorkTick();

  EXPECT_THAT(window.Deliveries(), ElementsAre(ElementsAre(Event{Event::Begin, 4096}),
                                               ElementsAre(Event{Event::Work, 1536})));
}

// The window on a thread of its own, as in the launcher: whatever the two threads' timing,
// the events arrive in order and the reading's last count and its End arrive.
TEST(ProgressRelay, AWindowOnAnotherThreadSeesEveryReadingWhole) {
  std::atomic<int> wakes{0};
  // The wake only counts here. The window thread polls Take instead, so the two threads meet at
  // arbitrary moments.
  ProgressRelay relay([&] { ++wakes; });
  std::vector<Event> seen;
  std::atomic<bool> done{false};
  std::thread window([&] {
    while (!done) {
      for (const Event& event : relay.Take()) seen.push_back(event);
      std::this_thread::yield();
    }
    // Events can arrive between the loop's last Take and its look at done. As done is set after
    // WorkEnd, this final Take finds whatever is left, End included.
    for (const Event& event : relay.Take()) seen.push_back(event);
  });
  relay.WorkBegin(200000);
  for (std::int64_t count = 1; count <= 200000; ++count) relay.Work(count);
  relay.WorkEnd();
  done = true;
  window.join();

  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), (Event{Event::Begin, 200000}));
  EXPECT_EQ(seen[seen.size() - 2], (Event{Event::Work, 200000}));
  EXPECT_EQ(seen.back(), (Event{Event::End, 0}));
  // Which counts are folded depends on timing, so only order is checked: everything between Begin
  // and End is a count, and counts strictly rise. The first count is not compared, since the value
  // before it is Begin's total of 200000.
  for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
    ASSERT_EQ(seen[i].kind, Event::Work);
    if (i > 1) {
      ASSERT_GT(seen[i].value, seen[i - 1].value);
    }
  }
}

}  // namespace
