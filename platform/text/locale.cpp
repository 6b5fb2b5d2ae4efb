/*
 * Serves the system's number format unless an override is set; the mutex guards the override.
 */
#include "platform/text/locale.h"

#include <mutex>
#include <optional>

#include "platform/text/locale_system.h"

namespace platform {
namespace {

std::mutex formatMutex;
std::optional<NumberFormat> overrideFormat;

}  // namespace

const NumberFormat& UserNumberFormat() {
  // Read on the first call only, so a reset returns to this copy without asking the system again.
  static const NumberFormat system = SystemNumberFormat();
  std::lock_guard lock(formatMutex);
  return overrideFormat ? *overrideFormat : system;
}

void SetUserNumberFormat(const NumberFormat& format) {
  std::lock_guard lock(formatMutex);
  overrideFormat = format;
}

void ResetUserNumberFormat() {
  std::lock_guard lock(formatMutex);
  overrideFormat.reset();
}

}  // namespace platform
