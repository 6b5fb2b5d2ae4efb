// The support log's file, written by spdlog's rotating file sink. Lines are queued by the
// threads that log them and written by a thread of the log's own, so the window's thread
// never waits for the disk: a full queue drops lines (and says so later) rather than wait.
#include "platform/log/log.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/details/os.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/files/paths.h"
#include "platform/process/thread_name.h"

namespace platform {

class LogFile::Writer {
 public:
  Writer(const std::string& fileName, std::uint64_t maxFileBytes)
      // One older part: the file and veyrmoor-launcher.1.log, each below the cap.
      : sink_(fileName, static_cast<std::size_t>(maxFileBytes), 1) {
    sink_.set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%Y-%m-%d %H:%M:%S.%eZ %t %v", spdlog::pattern_time_type::utc));
    thread_ = std::thread([this] {
      NameCurrentThread("log");
      Run();
    });
  }

  ~Writer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void Push(std::string line) {
    Entry entry{spdlog::log_clock::now(), spdlog::details::os::thread_id(), std::move(line)};
    {
      std::lock_guard lock(mutex_);
      if (queue_.size() >= kQueueLimit) {
        ++dropped_;
        return;
      }
      queue_.push_back(std::move(entry));
    }
    wake_.notify_one();
  }

  void Flush() {
    std::unique_lock lock(mutex_);
    // Bounded: a disk that hangs must not hang the caller with it.
    idle_.wait_for(lock, std::chrono::seconds(10), [this] { return queue_.empty() && !busy_; });
  }

 private:
  struct Entry {
    spdlog::log_clock::time_point time;
    std::size_t thread;
    std::string text;
  };
  static constexpr std::size_t kQueueLimit = 16384;

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and everything written
      std::deque<Entry> batch;
      batch.swap(queue_);
      const std::uint64_t dropped = std::exchange(dropped_, 0);
      busy_ = true;
      lock.unlock();
      if (dropped > 0) {
        Write(
            {batch.front().time, spdlog::details::os::thread_id(),
             "log WARN " + std::to_string(dropped) + " lines dropped: the log could not keep up"});
      }
      for (const Entry& entry : batch) Write(entry);
      try {
        sink_.flush();
      } catch (...) {
      }
      lock.lock();
      busy_ = false;
      idle_.notify_all();
    }
  }

  void Write(const Entry& entry) {
    spdlog::details::log_msg message(entry.time, spdlog::source_loc{}, "", spdlog::level::info,
                                     entry.text);
    message.thread_id = entry.thread;
    try {
      sink_.log(message);
    } catch (...) {
      // A full disk or a file that went away: the line is lost, the launcher goes on.
    }
  }

  spdlog::sinks::rotating_file_sink_st sink_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Entry> queue_;
  std::uint64_t dropped_ = 0;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

namespace {

// The open log, if any. Read under the mutex by every line; LogEnabled reads only the level.
std::mutex currentMutex;
std::shared_ptr<LogFile::Writer> currentWriter;
std::atomic<LogLevel> currentLevel{LogLevel::Off};

thread_local std::string threadName = "-";

// A line longer than this is cut: one line must never fill the file it goes to.
constexpr std::size_t kLineLimit = 8 * 1024;

const char* LevelWord(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Warning:
      return "WARN";
    default:
      return "ERROR";
  }
}

}  // namespace

bool LogEnabled(LogLevel level) {
  const LogLevel threshold = currentLevel.load(std::memory_order_relaxed);
  return level != LogLevel::Off && threshold != LogLevel::Off && level >= threshold;
}

void Log(LogLevel level, std::string_view text) noexcept {
  if (!LogEnabled(level)) return;
  try {
    std::string line = threadName + " " + LevelWord(level) + " " + LogLineText(text);
    if (line.size() > kLineLimit) {
      line.resize(kLineLimit);
      // Not inside a UTF-8 sequence.
      while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) {
        line.pop_back();
      }
      if (!line.empty() && static_cast<unsigned char>(line.back()) >= 0xC0) line.pop_back();
      line += " [cut]";
    }
    std::shared_ptr<LogFile::Writer> writer;
    {
      std::lock_guard lock(currentMutex);
      writer = currentWriter;
    }
    if (writer) writer->Push(std::move(line));
  } catch (...) {
    // Out of memory for a log line: the line goes, the launcher does not.
  }
}

void SetLogThreadName(std::string_view name) { threadName = name; }

LogFile::LogFile(const std::filesystem::path& folder, LogOptions options) {
  try {
    // The launcher runs in its own folder, so its log is named relative to it: the name is
    // plain ASCII on every system, whatever letters the folder's path holds.
    const std::string fileName =
        folder.empty() ? std::string(kLogFileName) : NarrowSystemPath(folder / kLogFileName);
    writer_ = std::make_shared<Writer>(fileName, options.maxFileBytes);
  } catch (...) {
    // A folder that cannot be written: no log, and nothing else changes.
    return;
  }
  std::lock_guard lock(currentMutex);
  currentWriter = writer_;
  currentLevel = options.level;
}

LogFile::~LogFile() {
  {
    std::lock_guard lock(currentMutex);
    if (currentWriter == writer_ && writer_) {
      currentWriter.reset();
      currentLevel = LogLevel::Off;
    }
  }
  // The last holder joins the writer thread once the queued lines are written.
  writer_.reset();
}

bool LogFile::IsOpen() const { return writer_ != nullptr; }

void LogFile::Flush() {
  if (writer_) writer_->Flush();
}

}  // namespace platform
