#pragma once
// Which links of the news page may leave for the player's browser. A page's script can move it
// to an address or click its own links as often as it likes, and the web engine reports both
// as a clicked link; left alone, a forged page would open the player's browser over and over.
// So a link goes out only in the moment after the player really pressed a mouse button or a
// key on the page, and never more than one a second, whatever presses there were.
//
// Standard C++, with the time given by the caller, so the news program and the launcher decide
// by the same rule and it can be tried case by case without a clock.
#include <chrono>
#include <cstddef>
#include <optional>

namespace ui {

class OutgoingLinks {
 public:
  using Clock = std::chrono::steady_clock;
  // How long after a press a link still counts as the player's: a click's link follows its
  // press within milliseconds, a slow hand's release within a few hundred.
  static constexpr std::chrono::milliseconds kPressCounts{1000};
  // The least time between two links that go out.
  static constexpr std::chrono::milliseconds kSpacing{1000};

  enum class Verdict {
    Send,
    NotPressed,  // no press of the player's came just before
    TooSoon,     // another link went out less than kSpacing before
  };

  // The player pressed (or released) a mouse button or a key on the page at `at`.
  void Pressed(Clock::time_point at) { pressedAt_ = at; }

  // Whether a link that comes at `at` goes out. needsPress: whether it must follow a press (the
  // launcher, which gets links only through the news program, leaves that to the program and
  // keeps the spacing). A link that goes out uses up the press, so one press sends one link.
  Verdict Admit(Clock::time_point at, bool needsPress = true);

 private:
  std::optional<Clock::time_point> pressedAt_;
  std::optional<Clock::time_point> sentAt_;
};

// A few lines a second of one kind for the support log, and the count of those left out: a
// page can be refused hundreds of times a second, and its lines would push everything the
// support log holds out of it.
class LogLineBudget {
 public:
  static constexpr std::size_t kLinesPerSecond = 5;

  // Whether a line that comes at `at` is written.
  bool Take(OutgoingLinks::Clock::time_point at);
  // How many were left out since the last line written (then 0 again).
  std::size_t TakeLeftOut();

 private:
  std::optional<OutgoingLinks::Clock::time_point> second_;
  std::size_t written_ = 0;
  std::size_t leftOut_ = 0;
};

}  // namespace ui
