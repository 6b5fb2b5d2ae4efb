// The registry store is a text file any player or tool may have edited. Whatever parses must
// be written back byte for byte, and every value the launcher then stores must read back the
// same after the store is written and parsed again (a round trip, not just "no crash").
//
// The input is the store's text up to the first NUL; after it, the fuzzer's choice of values
// to store: key, name, type and data of each.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/registry/regedit_document.h"
#include "registry_value_choice.h"

namespace {

using platform::RegeditDocument;
using platform::RegistryError;
using platform::RegistryValue;

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The keys the store's own section lines name, so that stores go into existing sections too.
std::vector<std::string> SectionKeys(std::string_view text) {
  std::vector<std::string> keys;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.size() > 2 && line.front() == '[') {
      std::size_t close = line.rfind(']');
      if (close > 1) keys.emplace_back(line.substr(1, close - 1));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return keys;
}

RegeditDocument ParseOrReport(const std::string& text) {
  try {
    return RegeditDocument::Parse(text, "written");
  } catch (const RegistryError& error) {
    std::fprintf(stderr, "the written store does not parse: %s\n", error.what());
    std::abort();
  }
}

std::string ChooseKey(FuzzedDataProvider& input, const std::vector<std::string>& known) {
  const std::uint8_t pick = input.ConsumeIntegral<std::uint8_t>();
  std::string key;
  if (pick < 160 && !known.empty()) {
    key = known[pick % known.size()];
    if (pick & 1) key = Upper(key);
    if (pick & 2) key += "\\" + input.ConsumeRandomLengthString(16);
  } else {
    key = input.ConsumeRandomLengthString(48);
  }
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = bytes.find('\0');
  const std::string original(bytes.substr(0, nul));
  const std::string_view operations =
      nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1);

  RegeditDocument document;
  try {
    document = RegeditDocument::Parse(original, "fuzz");
  } catch (const RegistryError&) {
    return 0;  // refused as malformed: fine, as long as it did not crash
  }

  // What parses is kept byte for byte; only a last line without a line end gets one.
  std::string text = document.Text();
  if (!original.empty()) {
    FUZZ_CHECK(text == original || text == original + "\n" || text == original + "\r\n");
  }
  FUZZ_CHECK(ParseOrReport(text).Text() == text);

  // Each store must survive the write and the next parse, with every earlier one intact.
  FuzzedDataProvider input(reinterpret_cast<const std::uint8_t*>(operations.data()),
                           operations.size());
  const std::vector<std::string> known = SectionKeys(original);
  struct Stored {
    std::string key, name;
    RegistryValue value;
  };
  std::map<std::string, Stored> stored;  // by key and name, ignoring case
  for (int step = 0; step < 4 && input.remaining_bytes() > 0; ++step) {
    const std::string key = ChooseKey(input, known);
    const std::string name = input.ConsumeRandomLengthString(16);
    const RegistryValue value = ChooseRegistryValue(input, 24);
    if (!RegeditDocument::IsValidKeyPath(key)) continue;

    document.CreateKey(key);
    FUZZ_CHECK(document.HasKey(key));
    FUZZ_CHECK(document.Set(key, name, value) == RegeditDocument::IsValidValueName(name));
    if (!RegeditDocument::IsValidValueName(name)) continue;
    FUZZ_CHECK(document.Find(key, name) == value);
    stored[Upper(key) + '\0' + Upper(name)] = {key, name, value};

    text = document.Text();
    document = ParseOrReport(text);
    FUZZ_CHECK(document.Text() == text);
    for (const auto& [id, entry] : stored) {
      FUZZ_CHECK(document.Find(entry.key, entry.name) == entry.value);
    }
  }
  return 0;
}
