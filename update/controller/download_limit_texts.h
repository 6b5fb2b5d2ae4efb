#pragma once
// The window menu's items for downloads: pause and continue, and the speed limits in the order
// the menu lists them. The texts are the catalogue's sources (context "DownloadLimit"); the
// view shows them through platform::Tr.
#include <cstdint>
#include <string>

#include "platform/text/translate.h"

namespace update {

inline constexpr char kPauseDownloadText[] = TR_NOOP("DownloadLimit", "Приостановить загрузку");
inline constexpr char kContinueDownloadText[] = TR_NOOP("DownloadLimit", "Продолжить загрузку");
inline constexpr char kDownloadPausedText[] = TR_NOOP("DownloadLimit", "Загрузка приостановлена");

// The pause item as the menu shows it at one moment; not shown while no download runs or waits.
struct DownloadMenuItem {
  std::string text;
  bool enabled = false;
  bool visible = false;
  bool operator==(const DownloadMenuItem&) const = default;
};

inline constexpr char kDownloadLimitMenuText[] = TR_NOOP("DownloadLimit", "Ограничение скорости");

struct DownloadLimitChoice {
  std::int64_t kibPerSecond;  // 0: none
  const char* text;
};

inline constexpr DownloadLimitChoice kDownloadLimitChoices[] = {
    {0, TR_NOOP("DownloadLimit", "Без ограничения")}, {1024, TR_NOOP("DownloadLimit", "1 МБ/с")},
    {2048, TR_NOOP("DownloadLimit", "2 МБ/с")},       {5120, TR_NOOP("DownloadLimit", "5 МБ/с")},
    {10240, TR_NOOP("DownloadLimit", "10 МБ/с")},
};

// A limit the menu does not list (the operator's download_limit=): "3000 КБ/с", "3 МБ/с".
inline std::string DownloadLimitText(std::int64_t kibPerSecond) {
  if (kibPerSecond > 0 && kibPerSecond % 1024 == 0) {
    return platform::Arg(platform::Tr("DownloadLimit", "%1 МБ/с"),
                         {std::to_string(kibPerSecond / 1024)});
  }
  return platform::Arg(platform::Tr("DownloadLimit", "%1 КБ/с"), {std::to_string(kibPerSecond)});
}

}  // namespace update
