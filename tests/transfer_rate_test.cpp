// The speed and time left the status line shows during a download.
#include "update/controller/transfer_rate.h"

#include <gtest/gtest.h>

#include <string>

using namespace update;

namespace {

TEST(RateText, RussianUnitsAndTheTimeLeftRoundedUp) {
  constexpr double kKiB = 1024.0;
  constexpr double kMiB = 1024.0 * kKiB;
  struct Case {
    double rate;
    std::int64_t left;
    std::string text;
  };
  const Case cases[] = {
      {4.2 * kMiB, static_cast<std::int64_t>(4.2 * kMiB * 170), "4,2 МБ/с, осталось 3 мин"},
      {850 * kKiB, 0, "850 КБ/с"},  // the total is not known
      {850 * kKiB, static_cast<std::int64_t>(850 * kKiB * 44.2), "850 КБ/с, осталось 45 с"},
      {1 * kMiB, static_cast<std::int64_t>(kMiB * 4800), "1,0 МБ/с, осталось 1 ч 20 мин"},
      {1 * kMiB, static_cast<std::int64_t>(kMiB * 7200), "1,0 МБ/с, осталось 2 ч"},
      {250 * kMiB, 1, "250 МБ/с, осталось 1 с"},
      {0, 1000, "0 КБ/с"},  // nothing arrives: no time can be told
      {1 * kKiB, static_cast<std::int64_t>(kKiB * 3600 * 100), "1 КБ/с"},  // days: speed alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RateText(c.rate, c.left), c.text);
  }
}

TEST(TransferRate, AveragesTheLastSecondsAndForgetsAnEarlierReading) {
  using std::chrono::milliseconds;
  const TransferRate::Clock::time_point t0{};
  TransferRate rate;
  rate.Add(10'000'000, t0);  // a resumed part: the count starts high
  rate.Add(10'500'000, t0 + milliseconds(500));
  EXPECT_EQ(rate.BytesPerSecond(), std::nullopt);  // less than a second seen
  rate.Add(11'000'000, t0 + milliseconds(1000));
  EXPECT_DOUBLE_EQ(*rate.BytesPerSecond(), 1'000'000.0);
  // Ten seconds at 1 MB/s, then the limit drops to 100 kB/s: within the window the speed
  // shown follows the new rate, not the whole download's average.
  for (int s = 2; s <= 10; ++s) rate.Add(10'000'000 + s * 1'000'000, t0 + std::chrono::seconds(s));
  for (int s = 11; s <= 16; ++s)
    rate.Add(20'000'000 + (s - 10) * 100'000, t0 + std::chrono::seconds(s));
  EXPECT_NEAR(*rate.BytesPerSecond(), 100'000.0, 1.0);

  rate.Begin();
  EXPECT_EQ(rate.BytesPerSecond(), std::nullopt);
}

}  // namespace
