// Reading install scripts: lines, sections, directives, fields, "%client%" and the number
// readers, each against the cases where a plausible reader would go wrong.
#include "update/install/install_script.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "platform/text/locale.h"
#include "support/example_install_script.h"

using namespace update;

namespace {

using namespace std::string_literals;
using Kind = ScriptLine::Kind;

// The separator of the user's locale for the length of one test.
class DecimalSeparator {
 public:
  // The number format is shared state, so readers called while this object lives see the given
  // separator; it has to be built before the first read that depends on it.
  explicit DecimalSeparator(std::string separator) {
    platform::SetUserNumberFormat({std::move(separator), ""});
  }
  // Running in the destructor puts the format back even when a failed ASSERT leaves the test
  // early, so the separator cannot leak into the next test or loop pass.
  ~DecimalSeparator() { platform::ResetUserNumberFormat(); }
};

// Reduces a parsed script to its line kinds, so that one comparison checks both the order and the
// number of lines; an extra or lost line fails as surely as a wrong kind.
std::vector<Kind> KindsOf(std::string_view script) {
  std::vector<Kind> kinds;
  for (const ScriptLine& line : ParseInstallScript(script)) kinds.push_back(line.kind);
  return kinds;
}

TEST(InstallScript, TheExampleScriptReadsLineByLine) {
  const std::string& script = kExampleScript;
  std::vector<ScriptLine> lines = ParseInstallScript(script);
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(KindsOf(script),
            (std::vector<Kind>{Kind::SkippedBeforeHeader, Kind::Header, Kind::File, Kind::Empty,
                               Kind::Header, Kind::UpdateOpen, Kind::UpdateAdd, Kind::UpdateAdd,
                               Kind::UpdateClose, Kind::Header, Kind::Location, Kind::Header,
                               Kind::Reg, Kind::Reg, Kind::Reg, Kind::Reg, Kind::Reg}));
  // Numbers start at 0 and count skipped, header and empty lines too, so a number is always the
  // index of the line.
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].number, i);

  // The parser leaves "%client%" as written; replacing it is the separate job of SubstituteClient.
  EXPECT_EQ(lines[2].name, "docs\\changes.txt");
  EXPECT_EQ(lines[2].value, "%client%\\Veyrmoor Client\\changes.txt");
  EXPECT_EQ(lines[2].section, ScriptSection::File);
  EXPECT_EQ(lines[5].value, "%client%\\Veyrmoor Client\\Data\\extra.mpq");
  EXPECT_EQ(lines[7].name, "sounds\\click.wav");
  EXPECT_EQ(lines[7].value, "sounds\\new click.wav");
  EXPECT_EQ(lines[9].section, ScriptSection::Location);
  // The type and the data stay text at this stage. "1,5" is kept as it is, because what it means
  // depends on the type and on the user's separator.
  EXPECT_EQ(lines[12].key, "SOFTWARE\\Example\\Game");
  EXPECT_EQ(lines[12].valueName, "Path");
  EXPECT_EQ(lines[12].type, "0");
  EXPECT_EQ(lines[12].data, "%client%");
  EXPECT_EQ(lines[15].data, "1,5");
}

TEST(InstallScript, SectionsFollowHeadersExactly) {
  struct Case {
    // A std::string, so that a literal with the s suffix keeps an embedded NUL. Without the suffix
    // the text would be cut at the NUL before the parser saw it, and the case would prove nothing.
    std::string script;
    std::vector<Kind> kinds;
  };
  // A line that starts with "[" but is no exact header is an unknown header, closing bracket or
  // not: "[x" makes "c=d" SkippedAfterUnknownHeader. It also ends the section before it, so after
  // "[reg]" and "[file] " the line "a=b" belongs to neither.
  const std::vector<Case> cases = {
      // Anything before the first header is skipped, "=" or not.
      {"a=b\n[x\nc=d",
       {Kind::SkippedBeforeHeader, Kind::UnknownHeader, Kind::SkippedAfterUnknownHeader}},
      // Letter case and trailing spaces make a header unknown; a leading space makes a directive.
      {"[file]\n[File]\na=b\n[file]\na=b",
       {Kind::Header, Kind::UnknownHeader, Kind::SkippedAfterUnknownHeader, Kind::Header,
        Kind::File}},
      {"[reg]\n[file] \na=b", {Kind::Header, Kind::UnknownHeader, Kind::SkippedAfterUnknownHeader}},
      {"[file]\n [file]", {Kind::Header, Kind::File}},
      // A byte-order mark hides the first header.
      {"\xEF\xBB\xBF[file]\na=b\n[reg]\nk=n",
       {Kind::SkippedBeforeHeader, Kind::SkippedBeforeHeader, Kind::Header, Kind::Reg}},
      // A NUL ends the script; LF CR leaves an empty line; CR, LF and CR LF end one line each.
      {"[file]\na=b\0[reg]\nk=n"s, {Kind::Header, Kind::File}},
      {"[file]\n\ra=b\r\n", {Kind::Header, Kind::Empty, Kind::File}},
      {"[location]\rx\ny\r\nz", {Kind::Header, Kind::Location, Kind::Location, Kind::Location}},
      // The same section may come back.
      {"[reg]\nk\n[file]\na=b\n[reg]\nk",
       {Kind::Header, Kind::Reg, Kind::Header, Kind::File, Kind::Header, Kind::Reg}},
      {"", {}},
      {"\0[file]"s, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(KindsOf(c.script), c.kinds) << c.script;
}

// The split takes the first "=" and trims nothing. Without "=", a [file] line becomes a value with
// an empty name, while an [update] line leaves both empty and does nothing.
TEST(InstallScript, FileAndUpdateLinesSplitAtTheFirstEquals) {
  struct Case {
    std::string section;
    std::string line;
    Kind kind;
    std::string name;
    std::string value;
  };
  // In [update], the names "open" and "close" are commands just as spelt here and need the "=",
  // though their value may be empty. Other lines add a file if both sides have text: "Open=x" and
  // "open =x" are additions, "x=" and "=y" are nothing.
  const std::vector<Case> cases = {
      {"[file]", "a=b=c", Kind::File, "a", "b=c"},
      {"[file]", "no equals", Kind::File, "", "no equals"},
      {"[file]", "=target", Kind::File, "", "target"},
      {"[file]", " a = b ", Kind::File, " a ", " b "},
      {"[update]", "open=C:\\x.mpq", Kind::UpdateOpen, "open", "C:\\x.mpq"},
      {"[update]", "open=", Kind::UpdateOpen, "open", ""},
      {"[update]", "close=anything", Kind::UpdateClose, "close", "anything"},
      {"[update]", "close=", Kind::UpdateClose, "close", ""},
      {"[update]", "open", Kind::UpdateNothing, "", ""},
      {"[update]", "close", Kind::UpdateNothing, "", ""},
      {"[update]", "x=", Kind::UpdateNothing, "x", ""},
      {"[update]", "=y", Kind::UpdateNothing, "", "y"},
      {"[update]", "Open=x", Kind::UpdateAdd, "Open", "x"},
      {"[update]", "open =x", Kind::UpdateAdd, "open ", "x"},
      {"[update]", "a=b=c", Kind::UpdateAdd, "a", "b=c"},
  };
  for (const Case& c : cases) {
    std::vector<ScriptLine> lines = ParseInstallScript(c.section + "\n" + c.line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].kind, c.kind) << c.line;
    EXPECT_EQ(lines[1].name, c.name) << c.line;
    EXPECT_EQ(lines[1].value, c.value) << c.line;
    // The text member keeps the whole line, even where name and value come out empty.
    EXPECT_EQ(lines[1].text, c.line);
  }
}

// Fields are counted from 1 and every "=" separates, unlike the split at the first "=" used for
// [file] and [update] lines.
TEST(InstallScript, GetFieldCountsEveryEquals) {
  struct Case {
    std::string line;
    int n;
    std::string field;
  };
  // Empty fields keep their place: in "a==c" field 2 is empty and "c" is field 3. A number below 1
  // or past the last field gives an empty string, the same answer as a field that is there but
  // empty.
  const std::vector<Case> cases = {
      {"a=b=c", 1, "a"},        {"a=b=c", 2, "b"},        {"a=b=c", 3, "c"}, {"a=b=c", 4, ""},
      {"a==c", 2, ""},          {"a==c", 3, "c"},         {"=b", 1, ""},     {"=b", 2, "b"},
      {"K=N=1=12=34", 4, "12"}, {"K=N=1=12=34", 5, "34"}, {"K", 1, "K"},     {"K", 2, ""},
      {"a=b", 0, ""},           {"a=b", -1, ""},          {"", 1, ""},       {" x = y ", 2, " y "},
  };
  for (const Case& c : cases) EXPECT_EQ(GetField(c.line, c.n), c.field) << c.line << " " << c.n;
}

// Data ends at the next "=", so in "K=N=1=12=34" it is "12" and "34" is dropped. Fields the line
// lacks are empty.
TEST(InstallScript, RegLinesTakeTheirFourFields) {
  std::vector<ScriptLine> lines = ParseInstallScript("[reg]\nK=N=1=12=34\nK=N\nK\n\\K==7");
  ASSERT_EQ(lines.size(), 5u);
  auto fields = [](const ScriptLine& line) {
    return std::vector<std::string>{line.key, line.valueName, line.type, line.data};
  };
  EXPECT_EQ(fields(lines[1]), (std::vector<std::string>{"K", "N", "1", "12"}));
  EXPECT_EQ(fields(lines[2]), (std::vector<std::string>{"K", "N", "", ""}));
  EXPECT_EQ(fields(lines[3]), (std::vector<std::string>{"K", "", "", ""}));
  // The empty value name still counts as a field, which makes "7" the type and not the name. The
  // leading backslash of the key is still there after parsing.
  EXPECT_EQ(fields(lines[4]), (std::vector<std::string>{"\\K", "", "7", ""}));
}

TEST(InstallScript, ClientIsSubstitutedLeftToRightOnce) {
  struct Case {
    std::string text;
    std::string clientPath;
    std::string result;
  };
  // The scan goes on just behind each replaced token, which turns two adjacent tokens into "XX".
  // Matching respects letter case and needs the closing "%". In "%clien%client%t%" the inner token
  // matches, leaving "%clien" before the X and "t%" after it. An empty path simply removes the
  // token.
  const std::vector<Case> cases = {
      {"%client%\\Veyrmoor Client\\a.txt", "C:\\Games", "C:\\Games\\Veyrmoor Client\\a.txt"},
      {"%client%%client%", "X", "XX"},
      {"%CLIENT%\\a", "X", "%CLIENT%\\a"},
      {"%client%", "%client%", "%client%"},  // the inserted text is not searched again
      {"%clien%client%t%", "X", "%clienXt%"},
      {"%client", "X", "%client"},
      {"", "X", ""},
      {"a%client%b", "", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(SubstituteClient(c.text, c.clientPath), c.result);
}

TEST(InstallScript, ReadIntegerTakesDecimalAndHexadecimalFormsWithin32Bits) {
  struct Case {
    std::string text;
    // An empty optional keeps unreadable text apart from a real 0.
    std::optional<std::int32_t> value;
  };
  // Leading spaces are skipped, but a tab or a trailing space makes the text unreadable.
  // Hexadecimal digits give a 32-bit pattern, so "$FFFFFFFF" is -1, and leading zeros do not count
  // against the width. Decimal text must fit the signed range: 2147483648 is refused although
  // "$80000000" is taken.
  const std::vector<Case> cases = {
      {"1234", 1234},
      {"  42", 42},
      {"42 ", std::nullopt},
      {"\t42", std::nullopt},
      {"+7", 7},
      {"-7", -7},
      {"$10", 16},
      {"x1f", 31},
      {"X1F", 31},
      {"0x10", 16},
      {"0X10", 16},
      {"-$10", -16},
      {" $ff", 255},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$000000001", 1},
      {"$100000000", std::nullopt},
      {"2147483647", INT32_MAX},
      {"2147483648", std::nullopt},
      {"-2147483648", INT32_MIN},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"007", 7},
      {"0", 0},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"abc", std::nullopt},
      {"1 2", std::nullopt},
      {"$1g", std::nullopt},
      {"1.0", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadInteger(c.text), c.value) << "'" << c.text << "'";
  // A type that does not read as an integer falls back to 0. "1 " is therefore type 0, not 1,
  // because of its trailing space, while "-1" reads well and is passed on.
  EXPECT_EQ(ReadScriptValueType("x"), 0);
  EXPECT_EQ(ReadScriptValueType(""), 0);
  EXPECT_EQ(ReadScriptValueType("1 "), 0);
  EXPECT_EQ(ReadScriptValueType("-1"), -1);
}

TEST(InstallScript, ReadDecimalUsesTheLocalesSeparator) {
  struct Case {
    std::string separator;
    std::string text;
    std::optional<double> value;
  };
  // Spaces at both ends are allowed here, unlike in ReadInteger. One side of the separator may be
  // empty but not both, and an exponent needs digits. "1e400" is too large for a double and gives
  // nothing instead of infinity; "inf" and "0x10", which strtod would accept, are refused.
  const std::vector<Case> cases = {
      {",", "1,5", 1.5},
      {",", "1.5", std::nullopt},
      {".", "1.5", 1.5},
      {".", "1,5", std::nullopt},
      {",", "  -2,25  ", -2.25},
      {",", "+3", 3.0},
      {",", "1,", 1.0},
      {",", ",5", 0.5},
      {",", ",", std::nullopt},
      {",", "1,5e3", 1500.0},
      {",", "1E-2", 0.01},
      {",", "2e+1", 20.0},
      {",", "1e", std::nullopt},
      {",", "1,2,3", std::nullopt},
      {",", "1 000", std::nullopt},
      {",", "", std::nullopt},
      {",", "-", std::nullopt},
      {",", "1e400", std::nullopt},
      {",", "inf", std::nullopt},
      {",", "0x10", std::nullopt},
      {"\xC2\xA0",
       "1\xC2\xA0"
       "5",
       1.5},  // a separator of more than one byte
  };
  for (const Case& c : cases) {
    // Built inside the loop, so each case sets its separator before the read and drops it before
    // the next case.
    DecimalSeparator separator(c.separator);
    // The doubles are compared exactly: "1E-2" has to give the very double that the literal 0.01
    // does.
    EXPECT_EQ(ReadDecimal(c.text), c.value) << "'" << c.text << "' with '" << c.separator << "'";
  }
}

TEST(InstallScript, ReadBooleanTakesNumbersThenWords) {
  // Numbers are read with the user's separator, so with a comma "0,5" is a number and "0.5" is
  // neither number nor word.
  DecimalSeparator separator(",");
  struct Case {
    std::string text;
    std::optional<bool> value;
  };
  // A number is true unless it is zero, and it is not cut to an integer first: "0,5" is true.
  // Spaces around a number are allowed, around a word they are not. The words match in any letter
  // case but not abbreviated.
  const std::vector<Case> cases = {
      {"true", true},
      {"TRUE", true},
      {"False", false},
      {"fAlSe", false},
      {"1", true},
      {"0", false},
      {"-1", true},
      {"0,0", false},
      {"0,5", true},
      {" 0 ", false},
      {"yes", std::nullopt},
      {"", std::nullopt},
      {" true", std::nullopt},
      {"0.5", std::nullopt},
      {"t", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadBoolean(c.text), c.value) << "'" << c.text << "'";
}

}  // namespace
