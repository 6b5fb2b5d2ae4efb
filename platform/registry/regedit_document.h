#pragma once
// A registry kept as REGEDIT4 text, the form regedit exports and imports, so a player or an
// operator can read and fix it with any editor. Keys and values are found ignoring ASCII case
// and keep the case they were written with. Everything not changed through this class is
// written back byte for byte: comments, blank lines, the order of keys and values, and each
// value's own spelling.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace platform {

class RegeditDocument {
 public:
  // An empty registry.
  RegeditDocument();

  // Reads the text of a store. An empty text is an empty registry. Any line that cannot be
  // understood throws RegistryError naming `origin` and the line number.
  static RegeditDocument Parse(std::string_view text, const std::string& origin);
  std::string Text() const;

  // Keys are full paths, "HKEY_CURRENT_USER\Software\X". A key exists when it or one of its
  // sub-keys has a section; a hive name alone always exists.
  bool HasKey(std::string_view key) const;
  // Adds a section for the key and for every parent that does not exist yet.
  void CreateKey(std::string_view key);

  // The empty name is the key's default value ("@"). When a value appears more than once the
  // last one counts, as it would on import.
  std::optional<RegistryValue> Find(std::string_view key, std::string_view name) const;
  // False, and nothing changed, when the key does not exist or the name cannot be written.
  bool Set(std::string_view key, std::string_view name, const RegistryValue& value);

  // Valid key paths have no empty part, no character a line cannot hold, and do not begin
  // with "-" (which the format reads as the key's deletion).
  static bool IsValidKeyPath(std::string_view key);
  // The key `path` (empty: the hive itself) under `hive`, or nullopt when that is no key path.
  static std::optional<std::string> KeyPathUnder(const std::string& hive, std::string_view path);
  static bool IsValidValueName(std::string_view name);

 private:
  struct Entry {
    bool isValue = false;
    std::string name;     // the value's name as written, "" for the default value
    RegistryValue value;  // when isValue
    std::string text;     // the lines as they stand in the file, line ends included
  };
  struct Section {
    std::string key;   // the full key path as written
    std::string text;  // the header line (and a blank line before it, for new sections)
    std::vector<Entry> entries;
  };

  Section* LastSectionOf(std::string_view key);
  void AppendSection(std::string_view key);
  std::string FormatValueLine(std::string_view name, const RegistryValue& value) const;

  std::string preamble_;  // "REGEDIT4" and whatever comes before the first key
  std::vector<Section> sections_;
  std::string lineEnd_ = "\n";  // files that came with CR LF keep getting CR LF
};

}  // namespace platform
