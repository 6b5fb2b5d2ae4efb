#pragma once
// A registry value the fuzzer chooses: mostly of the types the launcher writes, sometimes of
// any type number, with bytes of up to maxBytes and now and then a final NUL.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/registry/registry.h"

inline platform::RegistryValue ChooseRegistryValue(FuzzedDataProvider& input,
                                                   std::size_t maxBytes) {
  static constexpr std::uint32_t kTypes[] = {
      platform::kRegSz,    platform::kRegSz,      platform::kRegExpandSz, platform::kRegBinary,
      platform::kRegDword, platform::kRegMultiSz, platform::kRegQword,    platform::kRegNone};
  platform::RegistryValue value;
  const std::uint8_t pick = input.ConsumeIntegral<std::uint8_t>();
  value.type = pick < 8 * 16 ? kTypes[pick % 8] : input.ConsumeIntegral<std::uint32_t>();
  const std::string bytes = input.ConsumeRandomLengthString(maxBytes);
  value.data.assign(bytes.begin(), bytes.end());
  if (input.ConsumeBool()) value.data.push_back(0);
  return value;
}
