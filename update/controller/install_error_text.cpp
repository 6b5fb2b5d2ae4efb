#include "update/controller/install_error_text.h"

namespace update {

std::string InstallErrorExplanation(std::int32_t code, const std::string& detail) {
  const char* beginning = nullptr;
  switch (code) {
    case 0:
      return "Ошибка не найдена (ok)";
    case 1:
      beginning = "Не найден файл установки (file not found: \"";
      break;
    case 2:
      beginning = "Не удаётся открыть патч (error num: 2; \"";
      break;
    case 3:
      beginning = "Не удаётся открыть файл для чтения (error num: 3; \"";
      break;
    case 4:
      beginning = "Не удаётся прочитать файл (error num: 4; \"";
      break;
    case 5:
      beginning = "Не удаётся записать (error num: 5; \"";
      break;
    case 6:
      beginning = "Подпись патча не прошла проверку (error num: 6; \"";
      break;
    default:
      return {};
  }
  return beginning + detail + "\")";
}

}  // namespace update
