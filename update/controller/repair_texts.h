#pragma once
// What the player reads of a check of the client's files: the window menu's item, the status
// while it runs and the box at its end.
#include <cstddef>
#include <string>

#include "platform/text/translate.h"
#include "update/repair/repair_thread.h"

namespace update {

// The window menu's one item: its text (with why it cannot be chosen now) and whether it can.
struct RepairMenuItem {
  std::string text;
  bool enabled = false;
  bool operator==(const RepairMenuItem&) const = default;
};

// Sources of the catalogue (context "RepairTexts"), shown through platform::Tr.
inline constexpr char kRepairItemText[] = TR_NOOP("RepairTexts", "Проверить файлы игры");
inline constexpr char kCancelRepairItemText[] =
    TR_NOOP("RepairTexts", "Остановить проверку файлов");

// Why a check cannot start now, each said after the item's text in parentheses.
enum class RepairUnavailable {
  kBusy,          // a download or install runs
  kNoServerInfo,  // info.txt could not be fetched at start
  kNotCurrent,    // the client is behind the newest version
  kNoList,        // info.txt names no list of the client's files for this version
  kGameRunning,   // the game this launcher started still runs
};
RepairMenuItem UnavailableRepairItem(RepairUnavailable why);

// "Проверено файлов: 120 из 300" while checking, "Загружено файлов: 1 из 3" while fetching.
std::string RepairStatusText(const RepairProgress& progress);

// The box at the end of a check.
struct RepairOutcomeBox {
  std::string text;
  bool error = false;  // shown with the error icon: the check failed or left files wrong
};
RepairOutcomeBox RepairReportBox(const RepairReport& report);

// The box lists at most this many files that could not be repaired; the rest are counted, and
// the support log names every one.
inline constexpr std::size_t kRepairFailuresListed = 10;

}  // namespace update
