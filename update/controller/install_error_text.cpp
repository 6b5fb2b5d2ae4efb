/*
 * Turns an install error code into the player's text: the switch picks a source text, and one
 * shared lookup at the end translates it and fills in the detail.
 */
#include "update/controller/install_error_text.h"

#include "platform/text/translate.h"

namespace update {

std::string InstallErrorExplanation(std::int32_t code, const std::string& detail) {
  const char* text = nullptr;
  switch (code) {
    case 0:
      return platform::Tr("InstallError", "Ошибка не найдена (ok)");
    case 1:
      // TR_NOOP only marks the text here; its context must match the one in the final lookup, or
      // no translation is found.
      text = TR_NOOP("InstallError", "Не найден файл установки (file not found: \"%1\")");
      break;
    case 2:
      text = TR_NOOP("InstallError", "Не удаётся открыть патч (error num: 2; \"%1\")");
      break;
    case 3:
      text = TR_NOOP("InstallError", "Не удаётся открыть файл для чтения (error num: 3; \"%1\")");
      break;
    case 4:
      text = TR_NOOP("InstallError", "Не удаётся прочитать файл (error num: 4; \"%1\")");
      break;
    case 5:
      text = TR_NOOP("InstallError", "Не удаётся записать (error num: 5; \"%1\")");
      break;
    case 6:
      text = TR_NOOP("InstallError", "Подпись патча не прошла проверку (error num: 6; \"%1\")");
      break;
    default:
      // Returning here keeps a null text from reaching that lookup.
      return {};
  }
  return platform::Arg(platform::Tr("InstallError", text), {detail});
}

}  // namespace update
