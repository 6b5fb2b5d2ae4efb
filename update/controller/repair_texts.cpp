#include "update/controller/repair_texts.h"

#include <algorithm>

namespace update {

namespace {

// A reason comes as the launcher's error texts do, "Class: ..\r\nMessage: ..": one line per
// file keeps the list readable.
std::string OneLine(std::string text) {
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.replace(at, 2, "; ");
  }
  return text;
}

}  // namespace

RepairMenuItem UnavailableRepairItem(RepairUnavailable why) {
  const char* reason = "";
  switch (why) {
    case RepairUnavailable::kBusy:
      reason = "идёт загрузка или установка";
      break;
    case RepairUnavailable::kNoServerInfo:
      reason = "нет связи с сервером";
      break;
    case RepairUnavailable::kNotCurrent:
      reason = "сначала обновите игру";
      break;
    case RepairUnavailable::kNoList:
      reason = "сервер не публикует список файлов";
      break;
    case RepairUnavailable::kGameRunning:
      reason = "игра запущена";
      break;
  }
  return {std::string(kRepairItemText) + " (" + reason + ")", false};
}

std::string RepairStatusText(const RepairProgress& progress) {
  const char* what = progress.phase == RepairProgress::Phase::kChecking ? "Проверено файлов: "
                                                                        : "Загружено файлов: ";
  return what + std::to_string(progress.filesDone) + " из " + std::to_string(progress.filesTotal);
}

RepairOutcomeBox RepairReportBox(const RepairReport& report) {
  if (!report.error.empty()) {
    return {
        "Не удалось проверить файлы игры.\r\nПодробная информация об ошибке:\r\n" + report.error,
        true};
  }
  std::string text;
  if (report.cancelled) text = "Проверка файлов остановлена.\r\n";
  text += "Проверено файлов: " + std::to_string(report.checked) + ".";
  if (report.wrong == 0 && report.failed.empty()) {
    if (!report.cancelled) text += "\r\nВсе файлы игры в порядке.";
    return {text, false};
  }
  text += " Исправлено: " + std::to_string(report.repaired) + ".";
  if (report.failed.empty()) return {text, false};
  text += "\r\nНе удалось исправить файлов: " + std::to_string(report.failed.size()) + ".";
  const std::size_t listed = std::min(report.failed.size(), kRepairFailuresListed);
  for (std::size_t i = 0; i < listed; ++i) {
    text += "\r\n" + report.failed[i].first + ": " + OneLine(report.failed[i].second);
  }
  if (listed < report.failed.size()) {
    text += "\r\n...и ещё " + std::to_string(report.failed.size() - listed) +
            " (все названы в журнале программы запуска)";
  }
  return {text, true};
}

}  // namespace update
