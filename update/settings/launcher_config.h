#pragma once
// veyrmoor.conf: the operator's settings beside the program, so that one build of the launcher
// serves every operator. Plain "name=value" lines:
//
//   site=https://updates.example.org/Veyrmoor/     the update site's folder
//   public_key=RWQ...                              a minisign public key (its base64 line);
//   public_key=RWR...                              several: a file verifies with any of them
//   manual_download=https://example.org/download   shown in the download-failure box
//   download_limit=2048                            the downloads' speed limit in KiB/s until
//                                                  the player chooses one (0: none)
//   steps_per_press=all                            one press carries the client through the
//                                                  whole chain (default 1: a press per step)
//   news_host=cdn.example.org                      a host the news page may load pictures,
//   news_host=https://media.example.org:8443       scripts and the like from; several: each
//   language=en                                    the window's language: ru (default), a
//                                                  language the build has a catalogue for, or
//                                                  system (the system's, else Russian)
//
// news_host= is a bare host name (or IP address), which stands for that host over http and
// https at their own ports (80, 443), or scheme://host[:port] for exactly that; the update
// site's own host needs none.
//
// Each name given replaces the build's setting; a name left out keeps it (a build with a key
// keeps verifying with it when the file names none). Blank lines and lines beginning with "#"
// are skipped; blanks around names and values are ignored; names ignore letter case. Anything
// else the launcher cannot take for sure (an unknown name, a line without "=", a value that
// does not read, site or manual_download twice) makes the whole file wrong: the launcher
// then says where and ends, rather than run with settings the operator did not mean.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/trust/signature.h"
#include "update/site/site_address.h"

namespace update {

inline constexpr char kLauncherConfigName[] = "veyrmoor.conf";
// Larger than any real configuration by far; a larger file is not one.
inline constexpr std::size_t kLauncherConfigLimit = 64 * 1024;
// The largest download limit the launcher takes, in KiB/s.
inline constexpr std::int64_t kMaxDownloadLimitKiB = 10 * 1024 * 1024;

// How far one press of the update button carries the client along the chain of steps.
enum class StepsPerPress { kOne, kAll };

// Where the launcher updates from and whom it trusts.
struct UpdateConfig {
  SiteAddress site;
  platform::TrustedKeys keys;  // none: nothing is verified
  // The address the download-failure box shows as written; empty: the patch's address on the
  // site (ManualDownloadAddress).
  std::string manualDownload;
  // The downloads' speed limit in KiB/s (0: none) for players who have not chosen their own.
  std::int64_t downloadLimitKiB = 0;
  StepsPerPress stepsPerPress = StepsPerPress::kOne;
  // Whether the next step's patch downloads while this step installs. Not a setting of the file:
  // off only where the flow without it is measured against the flow with it.
  bool downloadAhead = true;
  // The hosts besides the update site's that the news page may load its pictures, scripts,
  // styles and connections from: "host" or "scheme://host[:port]", in lower case.
  std::vector<std::string> newsHosts;
  // "ru", another language of Languages(), or "system".
  std::string language = "ru";
  // The names veyrmoor.conf gave (in lower case, each once), so that the support log can say
  // which settings are the operator's file's and which the build's.
  std::vector<std::string> fromFile;
};

// The languages the window speaks: Russian, in which its texts are written, and one for each
// catalogue of translations/ (the build names them).
std::vector<std::string> Languages();

// What is wrong with a configuration file, and where.
class ConfigError : public std::runtime_error {
 public:
  ConfigError(std::string file, std::size_t line, const std::string& reason)
      : std::runtime_error(reason), file_(std::move(file)), line_(line) {}
  const std::string& File() const { return file_; }
  // 1 for the first line; 0 when the file as a whole is wrong (it cannot be read, too large).
  std::size_t Line() const { return line_; }

 private:
  std::string file_;
  std::size_t line_;
};

// The build's settings: BuiltInSite() and the built-in key, if any.
UpdateConfig BuiltInConfig();

// Applies the lines of a configuration over `defaults`. `file` is what errors name. Throws
// ConfigError.
UpdateConfig ParseLauncherConfig(std::string_view text, const UpdateConfig& defaults,
                                 const std::string& file);

// Reads veyrmoor.conf in programFolder over `defaults`; a missing file leaves them as they are.
// Throws ConfigError (with the file's full path) for a file that is there but cannot be read
// or is wrong.
UpdateConfig LoadLauncherConfig(const std::filesystem::path& programFolder,
                                const UpdateConfig& defaults);

// Reads a news_host= value: "host" or "scheme://host[:port]" (http or https), given back in
// lower case. Throws std::invalid_argument saying what is wrong.
std::string ParseNewsHost(std::string_view text);

// The text of a configuration file for these settings, as the package command writes it.
std::string LauncherConfigText(const SiteAddress& site, const std::vector<std::string>& keyLines,
                               const std::string& manualDownload);

// What the player is told before the launcher ends: the file, the line and what is wrong.
std::string ConfigErrorMessage(const ConfigError& error);

}  // namespace update
