/*
 * Looks texts up through one process-wide translator and fills their numbered places. The
 * translator is held without a lock, so it must be set before other threads call Tr.
 */
#include "platform/text/translate.h"

#include <utility>

namespace platform {

namespace {

Translator& CurrentTranslator() {
  static Translator translator;
  return translator;
}

}  // namespace

void SetTranslator(Translator translator) { CurrentTranslator() = std::move(translator); }

std::string Tr(const char* context, const char* source) {
  const Translator& translator = CurrentTranslator();
  if (!translator) return source;
  std::string text = translator(context, source);
  return text.empty() ? std::string(source) : text;
}

std::string Arg(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string filled;
  filled.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // "%1" to "%99"; the longest number wins, so "%12" is the twelfth place, not the first.
    std::size_t end = at + 1;
    std::size_t number = 0;
    // Takes two digits at most: "%123" is place 12 followed by a plain "3".
    while (text[at] == '%' && end < text.size() && end - at <= 2 && text[end] >= '0' &&
           text[end] <= '9') {
      number = number * 10 + static_cast<std::size_t>(text[end] - '0');
      ++end;
    }
    if (number >= 1 && number <= values.size()) {
      filled += *(values.begin() + (number - 1));
      at = end;
    } else {
      // Only the "%" is copied when no value fits, as with "%0"; its digits follow as ordinary
      // characters in the next rounds.
      filled += text[at++];
    }
  }
  return filled;
}

}  // namespace platform
