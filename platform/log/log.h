#pragma once
// The support log: what the launcher did, one line per event, so that a player's "it says
// error 2" can be answered. Lines go to veyrmoor-launcher.log in the launcher's folder while a
// LogFile is open, and nowhere otherwise (tests, tools). Writing a line never throws, never
// waits for the disk and never changes what the launcher does: a folder that cannot be written
// or a full disk loses lines, nothing else.
//
// Nothing secret goes in: the launcher holds no secrets today, and addresses are written
// without any user name or password they carry (AddressForLog).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class LogLevel { Debug, Info, Warning, Error, Off };

// One event. The text is made one line (line breaks become " | ") of valid UTF-8 (a text that
// is not UTF-8 is read as the players' code page).
void Log(LogLevel level, std::string_view text) noexcept;
inline void LogDebug(std::string_view text) { Log(LogLevel::Debug, text); }
inline void LogInfo(std::string_view text) { Log(LogLevel::Info, text); }
inline void LogWarning(std::string_view text) { Log(LogLevel::Warning, text); }
inline void LogError(std::string_view text) { Log(LogLevel::Error, text); }

// True when a line of this level would be written: detail that costs something to put
// together (one line per received chunk) asks first.
bool LogEnabled(LogLevel level);

// Names the calling thread in its lines ("main", "download", "install"); the system's thread
// id is written beside it in any case.
void SetLogThreadName(std::string_view name);

// An address as the log shows it: without "user:password@".
std::string AddressForLog(std::string_view address);

// The text as one line of UTF-8, as Log writes it.
std::string LogLineText(std::string_view text);

// VEYRMOOR_LOG: "debug" adds the detail of every transfer chunk; "info" (the default) is what
// a support reply needs; "warning", "error" and "off" write less.
LogLevel LogLevelFromEnvironment();

inline constexpr char kLogFileName[] = "veyrmoor-launcher.log";
inline constexpr char kOlderLogFileName[] = "veyrmoor-launcher.1.log";

struct LogOptions {
  // Each of the two files stays below this; the older part is dropped when the newer fills.
  std::uint64_t maxFileBytes = 1024 * 1024;
  LogLevel level = LogLevelFromEnvironment();
};

// The log of one installation while it lives: lines of every thread go through a queue to a
// thread of their own, which writes them to kLogFileName in `folder` (an empty folder: the
// current one, the launcher's own) and moves a full file to kOlderLogFileName. One at a time.
class LogFile {
 public:
  explicit LogFile(const std::filesystem::path& folder, LogOptions options = {});
  ~LogFile();  // writes what is queued, then closes
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // False when the file could not be opened: lines are then dropped.
  bool IsOpen() const;
  // Returns once every line logged before it is in the file (tests read it then).
  void Flush();

  class Writer;

 private:
  std::shared_ptr<Writer> writer_;
};

}  // namespace platform
