/*
 * Pins down how the text of an info.txt turns into lines, lookups, mirror folders and patch
 * addresses, and which texts read as an expiry time. The list tests work in memory: Load fills a
 * ServerInfoList, which is then asked for single values or for its lines. MirrorFolders and
 * PatchSourceOf build on such a loaded list. The expiry test stands apart and checks reading and
 * writing of times against each other.
 */
#include "update/site/server_info.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/download/patch_verify.h"
#include "update/site/info_expiry.h"

using namespace update;

namespace {

using namespace std::string_view_literals;

struct Lookup {
  std::string name;
  std::string value;
};

// Value answers a missing name and an empty value alike with "", so an expected "" covers both.
// The name goes into the message because one call checks many lookups.
void ExpectLookups(const ServerInfoList& info, const std::vector<Lookup>& lookups) {
  for (const Lookup& lookup : lookups) {
    EXPECT_EQ(info.Value(lookup.name), lookup.value) << "name \"" << lookup.name << "\"";
  }
}

TEST(ServerInfoList, EveryKindOfLineEndGivesTheSameLinesAndLookups) {
  // The empty entry must survive as a line of its own, so "\r\n" has to count as one end, not two.
  // The end after the last entry must not add a sixth, empty line.
  const std::vector<std::string> lines = {"server=set realmlist logon.example.org",
                                          "version=0.85.0", "", "0.83.0=0.84.0", "0.84.0=0.85.0"};
  for (const std::string lineEnd : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(lineEnd));
    std::string body;
    for (const std::string& line : lines) body += line + lineEnd;
    ServerInfoList info;
    info.Load(body);

    EXPECT_EQ(info.Lines(), lines);
    // "0.85.0" occurs only as a value, so looking it up as a name finds nothing.
    ExpectLookups(info, {{"server", "set realmlist logon.example.org"},
                         {"version", "0.85.0"},
                         {"0.83.0", "0.84.0"},
                         {"0.84.0", "0.85.0"},
                         {"0.85.0", ""}});
  }
}

TEST(ServerInfoList, NamesEndAtTheFirstEqualsSignAndTheFirstMatchWins) {
  ServerInfoList info;
  // Blanks around a name belong to it, so " server" and "server " are names of their own and the
  // first match for "server" is the line in capitals. Case is ignored in both directions, and
  // "name=a=b" splits into "name" and "a=b".
  info.Load(
      " server=blank before\n"
      "server =blank after\n"
      "SERVER=capitals\n"
      "server=lower case, seen too late\n"
      "version=first\n"
      "Version=second\n"
      "name=a=b\n"
      "=empty name\n"
      "no equals sign\n"
      "empty=\n");

  ExpectLookups(info, {{"server", "capitals"},
                       {"Server", "capitals"},
                       {" server", "blank before"},
                       {"server ", "blank after"},
                       {"version", "first"},
                       {"name", "a=b"},
                       {"", "empty name"},
                       {"no equals sign", ""},
                       {"empty", ""},
                       {"missing", ""}});
}

// Mirror lines are a list: every one counts, in order, while the first-match lookups of the
// same file keep their rule.
TEST(ServerInfoList, MirrorLinesAreReadAsAListInOrder) {
  ServerInfoList info;
  info.Load(
      "mirror=http://one.example/veyrmoor\n"
      "version=0.84.0\n"
      "MIRROR=https://two.example/files/\n"
      "mirror=ftp://three.example/\n"
      "mirror=https://\n"
      "mirror=\n"
      "mirror=HTTP://four.example/\n");

  EXPECT_EQ(info.Value("mirror"), "http://one.example/veyrmoor");
  // Values returns unusable entries too, even the empty one; sorting them out is left to
  // MirrorFolders, which drops the ftp address and those without a host.
  EXPECT_THAT(
      info.Values("mirror"),
      ::testing::ElementsAre("http://one.example/veyrmoor", "https://two.example/files/",
                             "ftp://three.example/", "https://", "", "HTTP://four.example/"));
  // Only web folders are used, each ending in "/" so a file name can follow.
  EXPECT_THAT(MirrorFolders(info),
              ::testing::ElementsAre("http://one.example/veyrmoor/", "https://two.example/files/",
                                     "HTTP://four.example/"));
  // The dots of version 0.84.0 become underscores in the file name, and the same name is appended
  // to the site and to each usable mirror folder.
  const PatchSource source = PatchSourceOf(info, "http://site.example/", "0.84.0");
  EXPECT_EQ(source.url, "http://site.example/patch_0_84_0.mpq");
  EXPECT_THAT(source.mirrorUrls,
              ::testing::ElementsAre("http://one.example/veyrmoor/patch_0_84_0.mpq",
                                     "https://two.example/files/patch_0_84_0.mpq",
                                     "HTTP://four.example/patch_0_84_0.mpq"));
}

TEST(ServerInfoList, TextEndsAtTheFirstNulAndAByteOrderMarkBelongsToTheFirstName) {
  ServerInfoList cut;
  // The `sv` suffix keeps the length beyond the NUL, where a plain literal would stop. The literal
  // is split because "\0" directly followed by "5" would be read as one octal escape.
  cut.Load(
      "version=0.8\0"
      "5.0\nserver=never read"sv);
  EXPECT_EQ(cut.Lines(), std::vector<std::string>{"version=0.8"});
  ExpectLookups(cut, {{"version", "0.8"}, {"server", ""}});

  ServerInfoList marked;
  // The three bytes of the mark become part of the first name, so a plain "server" misses it while
  // the second line is unaffected.
  marked.Load("\xEF\xBB\xBFserver=logon.example.org\r\nversion=0.85.0");
  ExpectLookups(
      marked, {{"server", ""}, {"\xEF\xBB\xBFserver", "logon.example.org"}, {"version", "0.85.0"}});
}

// A name that only the earlier text had must be gone, not merely overridden.
TEST(ServerInfoList, LoadReplacesEarlierLines) {
  ServerInfoList info;
  info.Load("server=old\nversion=1");
  info.Load("version=2");
  ExpectLookups(info, {{"server", ""}, {"version", "2"}});
}

}  // namespace

namespace {

TEST(InfoExpiry, OnlyTheExactUtcFormReadsAsATime) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> time;
  };
  // 2027-01-16 is 20834 days after 1970-01-01, and 20834 * 86400 gives 1800057600. The refused
  // texts each break one thing, such as a day the year lacks, hour 24, a missing "Z" or a leading
  // blank.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2027-01-16T00:00:00Z", 1800057600},
      {"2028-02-29T23:59:59Z", 1835481599},  // a leap day
      {"2027-02-29T00:00:00Z", std::nullopt},
      {"2027-13-01T00:00:00Z", std::nullopt},
      {"2027-01-16T24:00:00Z", std::nullopt},
      {"2027-01-16 00:00:00Z", std::nullopt},
      {"2027-01-16T00:00:00", std::nullopt},
      {"2027-01-16T00:00:00+03:00", std::nullopt},
      {" 2027-01-16T00:00:00Z", std::nullopt},
      {"2027-1-16T00:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(update::ReadExpiresTime(c.text), c.time);
    // Asks whether a time is present, not whether it is nonzero, so the epoch itself, time 0, is
    // written back as well.
    if (c.time) {
      EXPECT_EQ(update::ExpiresText(*c.time), c.text);
    }
  }
}

}  // namespace
