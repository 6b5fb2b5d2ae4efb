/*
 * Turns the state of a file check into what the player reads: the greyed menu item, the running
 * count and the closing box. The functions share no state; each takes a reason, a progress or a
 * report and returns translated text, for the item and the box with a flag beside it. The closing
 * box grows in a fixed order, from files checked to files repaired to files that failed, and
 * returns early once nothing is left to tell.
 */
#include "update/controller/repair_texts.h"

#include <algorithm>

#include "platform/text/translate.h"

namespace update {

namespace {

// A reason comes as the launcher's error texts do, "Class: ..\r\nMessage: ..": one line per
// file keeps the list readable.
std::string OneLine(std::string text) {
  // Each search resumes where the last break was replaced, so the loop moves forward and ends:
  // "Class: A\r\nMessage: B" becomes "Class: A; Message: B". A lone \r or \n stays.
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.replace(at, 2, "; ");
  }
  return text;
}

}  // namespace

RepairMenuItem UnavailableRepairItem(RepairUnavailable why) {
  // Whole items, not the item's text with a reason glued on: a language may word it its way.
  const char* text = "";
  // There is no default, so a new enumerator needs its own case here, or the text stays empty.
  switch (why) {
    case RepairUnavailable::kBusy:
      text = TR_NOOP("RepairTexts", "Проверить файлы игры (идёт загрузка или установка)");
      break;
    case RepairUnavailable::kNoServerInfo:
      text = TR_NOOP("RepairTexts", "Проверить файлы игры (нет связи с сервером)");
      break;
    case RepairUnavailable::kNotCurrent:
      text = TR_NOOP("RepairTexts", "Проверить файлы игры (сначала обновите игру)");
      break;
    case RepairUnavailable::kNoList:
      text = TR_NOOP("RepairTexts", "Проверить файлы игры (сервер не публикует список файлов)");
      break;
    case RepairUnavailable::kGameRunning:
      text = TR_NOOP("RepairTexts", "Проверить файлы игры (игра запущена)");
      break;
  }
  return {platform::Tr("RepairTexts", text), false};
}

std::string RepairStatusText(const RepairProgress& progress) {
  const char* text = progress.phase == RepairProgress::Phase::kChecking
                         ? TR_NOOP("RepairTexts", "Проверено файлов: %1 из %2")
                         : TR_NOOP("RepairTexts", "Загружено файлов: %1 из %2");
  return platform::Arg(platform::Tr("RepairTexts", text),
                       {std::to_string(progress.filesDone), std::to_string(progress.filesTotal)});
}

RepairOutcomeBox RepairReportBox(const RepairReport& report) {
  // An error text outranks the rest of the report: counts, failures and a cancellation are then
  // not mentioned.
  if (!report.error.empty()) {
    return {
        platform::Arg(platform::Tr("RepairTexts",
                                   "Не удалось проверить файлы игры.\r\nПодробная информация об "
                                   "ошибке:\r\n%1"),
                      {report.error}),
        true};
  }
  // The box is made of whole sentences, one catalogue text each, joined by line breaks.
  std::string text;
  if (report.cancelled) {
    text = platform::Tr("RepairTexts", "Проверка файлов остановлена.") + "\r\n";
  }
  text += platform::Arg(platform::Tr("RepairTexts", "Проверено файлов: %1."),
                        {std::to_string(report.checked)});
  // A stopped check leaves out the sentence that all files are in order, as it may not have
  // reached them all.
  if (report.wrong == 0 && report.failed.empty()) {
    if (!report.cancelled)
      text += "\r\n" + platform::Tr("RepairTexts", "Все файлы игры в порядке.");
    return {text, false};
  }
  text += " " + platform::Arg(platform::Tr("RepairTexts", "Исправлено: %1."),
                              {std::to_string(report.repaired)});
  if (report.failed.empty()) return {text, false};
  text += "\r\n" + platform::Arg(platform::Tr("RepairTexts", "Не удалось исправить файлов: %1."),
                                 {std::to_string(report.failed.size())});
  // With 12 failures, 10 are listed and the last line counts 2 more; with 10 or fewer that line is
  // left out.
  const std::size_t listed = std::min(report.failed.size(), kRepairFailuresListed);
  for (std::size_t i = 0; i < listed; ++i) {
    text += "\r\n" + report.failed[i].first + ": " + OneLine(report.failed[i].second);
  }
  if (listed < report.failed.size()) {
    text += "\r\n" +
            platform::Arg(platform::Tr("RepairTexts",
                                       "...и ещё %1 (все названы в журнале программы запуска)"),
                          {std::to_string(report.failed.size() - listed)});
  }
  return {text, true};
}

}  // namespace update
