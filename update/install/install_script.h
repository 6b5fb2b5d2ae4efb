#pragma once
// The install script every patch archive carries ("install_info.txt"): its lines, sections and
// directives, the field splitting of registry lines, the "%client%" substitution and the
// readers of numbers in registry data. The launcher and the operator's checking tool both read
// scripts through here, so a script means the same to both.
//
// The script is 8-bit text used byte for byte: no code-page conversion, no comments, quoting
// or escapes, and nothing is ever trimmed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// The script's name inside a patch archive.
inline constexpr char InstallScript[] = "install_info.txt";

enum class ScriptSection { None, File, Update, Location, Reg };

struct ScriptLine {
  enum class Kind {
    Empty,                      // an empty line: skipped, changes nothing
    SkippedBeforeHeader,        // a line before the first header
    SkippedAfterUnknownHeader,  // a line while an unrecognised header left no section current
    Header,                     // "[file]", "[update]", "[location]" or "[reg]"
    UnknownHeader,              // any other line beginning with "[": no section is current
    File,                       // "[file]" name=target
    UpdateOpen,                 // "[update]" open=path
    UpdateClose,                // "[update]" close=anything
    UpdateAdd,                  // "[update]" name=inner name, both non-empty
    UpdateNothing,              // "[update]" line that does nothing (no "=", an empty part)
    Location,                   // "[location]" line: skipped
    Reg,                        // "[reg]" key=value name=type=data
  };

  Kind kind = Kind::Empty;
  std::size_t number = 0;  // counted from 0, empty lines included
  std::string text;        // the line as written
  // The section the line belongs to; for a header, the section it makes current.
  ScriptSection section = ScriptSection::None;

  // File, UpdateOpen/Close/Add/Nothing: the text before the first "=" and the rest after it,
  // before any "%client%" substitution. A "[file]" line without "=" has an empty name and the
  // whole line as its value.
  std::string name;
  std::string value;

  // Reg: fields 1 to 4 (GetField), never substituted.
  std::string key;
  std::string valueName;
  std::string type;
  std::string data;
};

// Cuts the script's bytes into lines: the text ends at a NUL; CR, LF and CR LF each end a
// line; a line end at the very end adds no empty line.
std::vector<std::string> InstallScriptLines(std::string_view bytes);

// Works through the lines in order, tracking the current section, and classifies each.
std::vector<ScriptLine> ParseInstallScript(const std::vector<std::string>& lines);
std::vector<ScriptLine> ParseInstallScript(std::string_view bytes);

// The section a header line makes current: None for any line that is not exactly one of the
// four recognised headers.
ScriptSection SectionOfHeader(std::string_view line);

// Field n (from 1) of a line whose fields are separated by "=". n <= 0 gives empty text.
std::string GetField(std::string_view line, int n);

// Every "%client%" (exact lower case) replaced by clientPath, found from left to right; the
// inserted text is not searched again.
std::string SubstituteClient(std::string_view text, std::string_view clientPath);

// Reads an integer in every form the scripts of published patches use: leading spaces, an
// optional sign, then decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X".
// Up to 8 significant hexadecimal digits are the value's 32 bits as they stand, so that a
// DWORD with its top bit set can be written as it is stored ("$FFFFFFFF" is -1); a decimal value
// must fit 32 bits. Nothing may follow the digits, not even a space.
std::optional<std::int32_t> ReadInteger(std::string_view text);

// A decimal number (ReadDecimal) is false when zero and true otherwise; else "True" or
// "False" in any letter case.
std::optional<bool> ReadBoolean(std::string_view text);

// Leading spaces, a sign, digits with at most one decimal separator of the user's locale, an
// optional exponent, trailing spaces. No thousands separators.
std::optional<double> ReadDecimal(std::string_view text);

// Field 3 as a type number: a type that does not read as an integer counts as 0.
std::int32_t ReadScriptValueType(std::string_view type);

}  // namespace update
