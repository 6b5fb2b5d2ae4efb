#include "update/download/file_sink.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/files/links.h"
#include "platform/files/paths.h"

namespace update {

namespace {

// What "<target>.resume" says about the partial file beside it.
struct ResumeRecord {
  std::string url;
  std::string validator;
  std::int64_t total = -1;
  std::vector<std::string> senders;  // the hosts whose bytes the partial file holds
};

std::optional<std::int64_t> ReadCount(std::string_view text) {
  std::int64_t count = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return count;
}

// A record that is missing or not wholly readable is no record: the partial file is then
// fetched again rather than continued on a guess.
std::optional<ResumeRecord> LoadRecord(const std::filesystem::path& path) {
  // Only a plain file is ours: a link in its place is read as no record, never followed.
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error)) ||
      platform::IsLinkOrReparsePoint(path, error)) {
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  ResumeRecord record;
  bool haveUrl = false;
  bool haveTotal = false;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return std::nullopt;
    const std::string_view name = std::string_view(line).substr(0, equals);
    const std::string_view value = std::string_view(line).substr(equals + 1);
    if (name == "url") {
      record.url = value;
      haveUrl = true;
    } else if (name == "from") {
      record.senders.emplace_back(value);
    } else if (name == "validator") {
      record.validator = value;
    } else if (name == "total") {
      std::optional<std::int64_t> total = ReadCount(value);
      if (!total) return std::nullopt;
      record.total = *total;
      haveTotal = true;
    }
  }
  if (!haveUrl || !haveTotal || record.validator.empty()) return std::nullopt;
  // A record that does not say who sent the bytes is read as one of its address's host.
  if (record.senders.empty()) record.senders.push_back(record.url);
  return record;
}

// Header values cannot hold a line break, but a record must never be misread: a value with one
// is simply not recorded, and the download then cannot be continued.
bool FitsOnALine(std::string_view value) { return value.find_first_of("\r\n") == value.npos; }

void RemoveQuietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

std::filesystem::path PartialPathOf(const std::filesystem::path& target) {
  std::filesystem::path path = target;
  path += ".part";
  return path;
}

std::filesystem::path ResumeRecordPathOf(const std::filesystem::path& target) {
  std::filesystem::path path = target;
  path += ".resume";
  return path;
}

std::optional<std::string> PartialFileAddress(const std::filesystem::path& workStemOrTarget) {
  std::optional<ResumeRecord> record = LoadRecord(ResumeRecordPathOf(workStemOrTarget));
  if (!record) return std::nullopt;
  return record->url;
}

FileSink::FileSink(std::filesystem::path target, std::string url, std::filesystem::path workStem)
    : target_(std::move(target)),
      recordPath_(ResumeRecordPathOf(workStem.empty() ? target_ : workStem)),
      url_(std::move(url)),
      file_(PartialPathOf(workStem.empty() ? target_ : workStem), [&] {
        // Only a partial file of this same address, with a validator, is worth keeping.
        std::optional<ResumeRecord> record = LoadRecord(recordPath_);
        if (!record || record->url != url_) return std::int64_t{0};
        validator_ = record->validator;
        total_ = record->total;
        senders_ = record->senders;
        return std::numeric_limits<std::int64_t>::max();
      }()) {
  // An empty partial file has nothing to continue; a full one was complete but not yet renamed,
  // and a Range past its end would only be refused.
  if (file_.Size() == 0 || (total_ >= 0 && file_.Size() >= total_)) StartOver();
}

FileSink::~FileSink() {
  if (finished_) return;
  if (!validator_.empty()) {
    // Kept for the next attempt. Flushed, so that it survives also a power cut right after.
    try {
      file_.Sync();
    } catch (...) {
    }
    return;
  }
  file_.Remove();
  RemoveRecord();
}

std::optional<platform::HttpResumeRequest> FileSink::Resume() const {
  if (file_.Size() == 0) return std::nullopt;
  if (validator_.empty() && !(ChecksWholeFile() && hostChanged_)) return std::nullopt;
  return platform::HttpResumeRequest{file_.Size(), validator_};
}

void FileSink::StartOver() {
  RemoveRecord();
  validator_.clear();
  senders_.clear();
  continued_ = false;
  total_ = -1;
  file_.Restart();
}

void FileSink::ContinueOn(std::string url) {
  if (ChecksWholeFile()) {
    RemoveRecord();
    validator_.clear();
    hostChanged_ = true;
  } else {
    StartOver();
  }
  url_ = std::move(url);
}

void FileSink::KeepFor(std::string url) {
  if (finished_ || url == url_) return;
  if (!ChecksWholeFile()) {
    Discard();
    return;
  }
  url_ = std::move(url);
  if (!validator_.empty() && FitsOnALine(url_)) {
    try {
      SaveRecord();
    } catch (...) {
      Discard();
    }
  }
}

void FileSink::Start(const platform::HttpResponseHead& head) {
  if (head.status == 206) {
    // Only the part after what is on disk, of the very file the record names, may be joined.
    // A server that ignored If-Range shows itself by a validator other than the one recorded.
    if (head.offset != file_.Size() || (total_ >= 0 && head.total != total_) ||
        (!validator_.empty() && !head.validator.empty() && head.validator != validator_)) {
      throw RangeNotContinued("The server sent bytes " + std::to_string(head.offset) + " on of " +
                              std::to_string(head.total) + " where bytes " +
                              std::to_string(file_.Size()) + " on of " + std::to_string(total_) +
                              " were asked for.");
    }
    if (total_ < 0) total_ = head.total;
    continued_ = true;
    if (std::find(senders_.begin(), senders_.end(), url_) == senders_.end()) {
      senders_.push_back(url_);
    }
    // Continued on another host (ContinueOn): from now on the part is this host's file, which
    // a later attempt may continue again on the new validator.
    if (validator_.empty() && !head.validator.empty() && FitsOnALine(head.validator) &&
        FitsOnALine(url_)) {
      validator_ = head.validator;
      SaveRecord();
    }
    return;
  }
  // The whole file (a new one when the validator no longer matched).
  StartOver();
  total_ = head.total;
  senders_.push_back(url_);
  if (!head.validator.empty() && FitsOnALine(head.validator) && FitsOnALine(url_)) {
    validator_ = head.validator;
    SaveRecord();
  }
}

void FileSink::Write(const char* data, std::size_t size) { file_.Write(data, size); }

void FileSink::Commit() {
  if (total_ >= 0 && file_.Size() != total_) {
    // Dropped, but the sink stays usable: the caller may fetch the file from another host.
    StartOver();
    throw platform::HttpError(platform::HttpErrorTypes::kNetwork,
                              "The file arrived with " + std::to_string(file_.Size()) +
                                  " bytes where the server announced " + std::to_string(total_) +
                                  ".");
  }
  file_.MoveTo(target_);
  finished_ = true;
  RemoveRecord();
}

void FileSink::Discard() {
  if (finished_) return;
  finished_ = true;
  file_.Remove();
  RemoveRecord();
}

void FileSink::SaveRecord() const {
  std::ostringstream record;
  record << "url=" << url_ << '\n'
         << "validator=" << validator_ << '\n'
         << "total=" << total_ << '\n';
  for (const std::string& sender : senders_) {
    if (FitsOnALine(sender)) record << "from=" << sender << '\n';
  }
  platform::ReplaceFile(recordPath_, record.str());
}

void FileSink::RemoveRecord() const { RemoveQuietly(recordPath_); }

void RemoveStalePartialDownloads(const std::string& PatchFile) {
  const std::filesystem::path current = platform::NativePath(PatchFile);
  std::filesystem::path folder = current.parent_path();
  if (folder.empty()) folder = ".";
  const std::string currentName = current.filename().string();
  std::error_code error;
  const bool currentResumable = LoadRecord(ResumeRecordPathOf(current)).has_value() &&
                                std::filesystem::is_regular_file(PartialPathOf(current), error);

  std::filesystem::directory_iterator entries(folder, error);
  if (error) return;
  for (const std::filesystem::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    const bool partial = name.ends_with(".mpq.part") || name.ends_with(".mpq.resume");
    // AtomicFileWriter's temporary names: "<target>.tmp-<process>-<n>".
    const bool temporary = name.find(".mpq.tmp-") != std::string::npos ||
                           name.find(".mpq.minisig.tmp-") != std::string::npos ||
                           name.find(".mpq.resume.tmp-") != std::string::npos;
    if (!partial && !temporary) continue;
    const bool ofCurrent = name == currentName + ".part" || name == currentName + ".resume";
    if (partial && ofCurrent && currentResumable) continue;
    RemoveQuietly(entry.path());
  }
}

}  // namespace update
