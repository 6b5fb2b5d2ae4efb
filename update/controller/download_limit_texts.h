#pragma once
// The window menu's items for downloads: pause and continue, and the speed limits in the order
// the menu lists them.
#include <cstdint>
#include <string>

namespace update {

inline constexpr char kPauseDownloadText[] = "Приостановить загрузку";
inline constexpr char kContinueDownloadText[] = "Продолжить загрузку";
inline constexpr char kDownloadPausedText[] = "Загрузка приостановлена";

// The pause item as the menu shows it at one moment; not shown while no download runs or waits.
struct DownloadMenuItem {
  std::string text;
  bool enabled = false;
  bool visible = false;
  bool operator==(const DownloadMenuItem&) const = default;
};

inline constexpr char kDownloadLimitMenuText[] = "Ограничение скорости";

struct DownloadLimitChoice {
  std::int64_t kibPerSecond;  // 0: none
  const char* text;
};

inline constexpr DownloadLimitChoice kDownloadLimitChoices[] = {
    {0, "Без ограничения"}, {1024, "1 МБ/с"},   {2048, "2 МБ/с"},
    {5120, "5 МБ/с"},       {10240, "10 МБ/с"},
};

// A limit the menu does not list (the operator's download_limit=): "3000 КБ/с", "3 МБ/с".
inline std::string DownloadLimitText(std::int64_t kibPerSecond) {
  if (kibPerSecond > 0 && kibPerSecond % 1024 == 0) {
    return std::to_string(kibPerSecond / 1024) + " МБ/с";
  }
  return std::to_string(kibPerSecond) + " КБ/с";
}

}  // namespace update
