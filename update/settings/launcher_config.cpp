/*
 * Turns the text of veyrmoor.conf into an UpdateConfig and writes such a text back.
 * LoadLauncherConfig reads the file into memory and hands it to ParseLauncherConfig, which copies
 * the defaults and replaces what the lines name. The helpers for single values throw
 * std::invalid_argument without knowing where the value stood; the parser turns that into a
 * ConfigError with file and line, and ConfigErrorMessage makes the box's text of it. Nothing is
 * kept between calls.
 */
#include "update/settings/launcher_config.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/text/display_text.h"
#include "platform/text/translate.h"

namespace update {

namespace {

constexpr std::string_view kBlanks = " \t";

// The result is a view into the caller's text and must not outlive it. For " a b " the first
// non-blank is at 1 and the last at 3, which gives the three characters "a b".
std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Plain arithmetic on A to Z, independent of the locale; the bytes of UTF-8 letters pass
    // through unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool IsPrintableAscii(std::string_view text) {
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned, they fail the second.
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// A name as the message may quote it: only plain short text goes into a box word for word.
std::string Quoted(std::string_view text) {
  if (text.size() <= 64 && IsPrintableAscii(text)) return "\"" + std::string(text) + "\"";
  return "(a name that is not plain text)";
}

// The download-failure box shows this address for the player to open; it must be one a
// browser opens, and nothing that could be taken for another kind of address or command.
void CheckManualAddress(std::string_view address) {
  const std::size_t schemeEnd = address.find("://");
  // Without "://" the scheme becomes empty: npos as a length would take the whole address instead.
  const std::string scheme =
      Lower(address.substr(0, schemeEnd == std::string_view::npos ? 0 : schemeEnd));
  if (schemeEnd == std::string_view::npos || (scheme != "http" && scheme != "https")) {
    throw std::invalid_argument("the address must begin with http:// or https://");
  }
  const std::string_view rest = address.substr(schemeEnd + 3);
  if (rest.empty() || rest.find_first_of("/?#") == 0) {
    throw std::invalid_argument("the address has no host");
  }
  if (address.size() > 2000)
    throw std::invalid_argument("the address is longer than 2000 characters");
  for (char c : address) {
    if (c <= 0x20 || c > 0x7E) {
      throw std::invalid_argument(
          "the address holds a space or a character outside ASCII; write it as %XX");
    }
  }
}

// A whole number of KiB/s; a limit past 10 GiB/s limits nothing and is more likely a slip.
std::int64_t ParseDownloadLimit(std::string_view value) {
  std::int64_t kib = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), kib);
  // from_chars stops at the first character it cannot use, so "2048k" reads as 2048 with end short
  // of the value's end and is refused. It does read a minus sign, hence the test below zero; a
  // number too big for 64 bits comes back as an error.
  if (error != std::errc() || end != value.data() + value.size() || kib < 0 ||
      kib > kMaxDownloadLimitKiB) {
    throw std::invalid_argument("not a whole number of KiB/s from 0 (no limit) to " +
                                std::to_string(kMaxDownloadLimitKiB));
  }
  return kib;
}

}  // namespace

std::string ParseNewsHost(std::string_view text) {
  const bool bare = text.find("://") == std::string_view::npos;
  // Tested before parsing, so that "cdn.example.org/img" gets a message about host names rather
  // than one about folders.
  if (bare && text.find('/') != std::string_view::npos) {
    throw std::invalid_argument("a host name has no \"/\"; write host or scheme://host[:port]");
  }
  const SiteAddress origin = ParseSiteAddress(bare ? "http://" + std::string(text) : text);
  if (origin.folder != "/") {
    throw std::invalid_argument(
        "names a folder; pictures and scripts are allowed by host: write scheme://host[:port]");
  }
  // The colons inside an IPv6 address are not a port separator, so the search starts at the
  // closing bracket: "[::1]" has no port, "[::1]:8443" has one.
  const std::size_t bracket = origin.host.rfind(']');
  const bool port =
      origin.host.find(':', bracket == std::string::npos ? 0 : bracket) != std::string::npos;
  if (bare && port) {
    throw std::invalid_argument(
        "a port needs its scheme: write http://host:port or https://host:port");
  }
  return bare ? Lower(origin.host) : origin.scheme + "://" + Lower(origin.host);
}

// Russian comes first, then the names in the space-separated VEYRMOOR_LANGUAGES. A leading or
// doubled space gives an empty piece, which is skipped: "en  de" yields ru, en, de.
std::vector<std::string> Languages() {
  std::vector<std::string> languages{"ru"};
  std::string_view list = VEYRMOOR_LANGUAGES;
  while (!list.empty()) {
    const std::size_t end = list.find(' ');
    if (end != 0) languages.emplace_back(list.substr(0, end));
    list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
  }
  return languages;
}

UpdateConfig BuiltInConfig() {
  UpdateConfig config;
  config.site = BuiltInSite();
  config.keys = platform::BuiltInUpdateKey();
  return config;
}

UpdateConfig ParseLauncherConfig(std::string_view text, const UpdateConfig& defaults,
                                 const std::string& file) {
  UpdateConfig config = defaults;
  // The list is to hold the names of this file alone, not those that came along with the defaults.
  config.fromFile.clear();
  bool site = false;
  bool manual = false;
  bool limit = false;
  bool steps = false;
  bool language = false;
  // Keys and news hosts are gathered apart from config, because several lines add up among
  // themselves but together replace the defaults.
  platform::TrustedKeys keys;
  std::vector<std::string> newsHosts;
  // Notepad begins a UTF-8 file with a byte order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t number = 0;
  while (!text.empty()) {
    // Counted before blank lines and comments are skipped, so the number matches what a text
    // editor shows.
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto fail = [&](const std::string& reason) { throw ConfigError(file, number, reason); };
    // Runs before comments are skipped, so a control character in a "#" line is refused as well.
    // The tab is allowed, being one of the blanks trimmed below.
    for (char c : line) {
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
        fail("the line holds a control character (a NUL, a lone CR, ...); is this a text file?");
      }
    }
    const std::string_view content = TrimBlanks(line);
    if (content.empty() || content.starts_with('#')) continue;
    // The first "=" splits the line; later ones belong to the value, as in base64 padding or an
    // address with a query.
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) fail("not a name=value line");
    const std::string_view rawName = TrimBlanks(content.substr(0, equals));
    const std::string_view value = TrimBlanks(content.substr(equals + 1));
    const std::string name = Lower(rawName);
    if (name != "site" && name != "public_key" && name != "manual_download" &&
        name != "download_limit" && name != "steps_per_press" && name != "news_host" &&
        name != "language") {
      fail("unknown name " + Quoted(rawName) +
           " (the names are site, public_key, manual_download, download_limit, "
           "steps_per_press, news_host and language)");
    }
    if (value.empty()) fail(name + "= has no value");
    if (std::find(config.fromFile.begin(), config.fromFile.end(), name) == config.fromFile.end()) {
      config.fromFile.push_back(name);
    }
    // The fail calls inside this block pass both handlers: ConfigError derives from
    // std::runtime_error, not from std::invalid_argument, so its message is not wrapped a second
    // time.
    try {
      if (name == "site") {
        if (site) fail("site= is given twice");
        site = true;
        config.site = ParseSiteAddress(value);
      } else if (name == "public_key") {
        keys.Add(platform::ParsePublicKey(value));
      } else if (name == "steps_per_press") {
        if (steps) fail("steps_per_press= is given twice");
        steps = true;
        const std::string lower = Lower(value);
        if (lower == "1") {
          config.stepsPerPress = StepsPerPress::kOne;
        } else if (lower == "all") {
          config.stepsPerPress = StepsPerPress::kAll;
        } else {
          throw std::invalid_argument("must be 1 (a press per step) or all (one press for all)");
        }
      } else if (name == "language") {
        if (language) fail("language= is given twice");
        language = true;
        const std::string lower = Lower(value);
        const std::vector<std::string> known = Languages();
        // "system" is accepted beside the known languages and stored as that word; it is not
        // resolved to a language here.
        if (lower != "system" && std::find(known.begin(), known.end(), lower) == known.end()) {
          std::string names;
          for (const std::string& each : known) names += each + ", ";
          throw std::invalid_argument("must be " + names + "or system");
        }
        config.language = lower;
      } else if (name == "download_limit") {
        if (limit) fail("download_limit= is given twice");
        limit = true;
        config.downloadLimitKiB = ParseDownloadLimit(value);
      } else if (name == "news_host") {
        newsHosts.push_back(ParseNewsHost(value));
      } else {
        if (manual) fail("manual_download= is given twice");
        manual = true;
        CheckManualAddress(value);
        config.manualDownload = std::string(value);
      }
    } catch (const platform::SignatureError&) {
      fail(
          "public_key= is not a minisign public key (the base64 line of its .pub file, "
          "beginning with RW)");
    } catch (const std::invalid_argument& error) {
      fail(name + "=: " + error.what());
    }
  }
  // With no public_key= line the defaults' keys stay. One such line is enough to drop them all, so
  // a file that adds a key must also repeat the old ones it wants to keep.
  if (keys) config.keys = keys;
  if (!newsHosts.empty()) config.newsHosts = std::move(newsHosts);
  return config;
}

UpdateConfig LoadLauncherConfig(const std::filesystem::path& programFolder,
                                const UpdateConfig& defaults) {
  const std::filesystem::path path = programFolder / kLauncherConfigName;
  const std::string file = platform::DisplayPath(path);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // Tested before error, since status may set the error code for a missing file too, and that case
  // is not a failure.
  if (status.type() == std::filesystem::file_type::not_found) return defaults;
  if (error) throw ConfigError(file, 0, "cannot be read: " + error.message());
  if (!std::filesystem::is_regular_file(status)) throw ConfigError(file, 0, "is not a file");
  // Cleared so that the message below does not report an error left by an earlier call.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw ConfigError(
        file, 0,
        std::string("cannot be read: ") + platform::DisplayTextFromSystem(std::strerror(errno)));
  }
  // One byte more than the limit is enough to tell a file of exactly 64 KiB, which is accepted,
  // from a larger one, without reading the rest.
  std::string text(kLauncherConfigLimit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets eofbit and failbit, which is the normal case here; badbit
  // alone means that reading failed.
  if (in.bad()) throw ConfigError(file, 0, "cannot be read");
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kLauncherConfigLimit) {
    throw ConfigError(file, 0, "is larger than 64 KiB: not a launcher configuration");
  }
  return ParseLauncherConfig(text, defaults, file);
}

std::string LauncherConfigText(const SiteAddress& site, const std::vector<std::string>& keyLines,
                               const std::string& manualDownload) {
  std::string text =
      "# The launcher's settings: the update site, the keys its files must be signed with, and\r\n"
      "# the address the download-failure box shows. Read at every start; a wrong line stops\r\n"
      "# the launcher with a box naming it.\r\n";
  text += "site=" + site.Url() + "\r\n";
  for (const std::string& key : keyLines) text += "public_key=" + key + "\r\n";
  // An empty address gets no line, because the parser refuses a name without a value.
  if (!manualDownload.empty()) text += "manual_download=" + manualDownload + "\r\n";
  return text;
}

std::string ConfigErrorMessage(const ConfigError& error) {
  //: %1 the settings file's name, %2 the number of the wrong line.
  const std::string where = error.Line() > 0
                                ? platform::Arg(platform::Tr("Settings", "%1, строка %2"),
                                                {error.File(), std::to_string(error.Line())})
                                : error.File();
  return platform::Arg(platform::Tr("Settings",
                                    "Ошибка в файле настроек программы запуска.\r\n%1: "
                                    "%2\r\nПриложение будет закрыто"),
                       {where, error.what()});
}

}  // namespace update
