#include "update/repair/repair_thread.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/files/links.h"
#include "platform/log/log.h"
#include "platform/text/code_page.h"
#include "platform/text/display_text.h"
#include "platform/text/error_type_name.h"
#include "platform/trust/sha256.h"
#include "platform/trust/signature.h"
#include "update/download/host_fetch.h"
#include "update/install/installation_recovery.h"
#include "update/repair/archive_mend.h"
#include "update/repair/client_check.h"
#include "update/repair/client_list.h"
#include "update/workers/worker_notifications.h"

namespace update {

namespace {

// Ends the run at once with the report's error; nothing of the client has been touched then.
struct RunRefused {
  std::string errorText;
};

// Ends the run because `cancel` was set (or the client aborted, which is how closing the
// launcher and a cancel stop a transfer).
struct RunCancelled {};

std::string Folder(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The address of `name` on the site, then on each mirror.
std::vector<std::string> HostsFor(const RepairJob& job, const std::string& name) {
  std::vector<std::string> hosts{Folder(job.siteFolder) + name};
  for (const std::string& mirror : job.mirrorFolders) hosts.push_back(Folder(mirror) + name);
  return hosts;
}

// Sends where the run stands at most ten times a second (and always when a phase begins and
// ends): a check of many small files would otherwise flood the window.
class ProgressSender {
 public:
  explicit ProgressSender(platform::NotificationTarget& target) : target_(target) {}

  void Send(const RepairProgress& progress, bool now = false) {
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - last_ < std::chrono::milliseconds(100)) return;
    last_ = time;
    platform::SendQuietly(target_, WM_REPAIR_PROGRESS, progress.ToText());
  }

 private:
  platform::NotificationTarget& target_;
  std::chrono::steady_clock::time_point last_{};
};

// The list's body, checked against the size and hash info.txt gives for it as it arrives:
// bytes past the size are refused before they take memory.
class ListSink : public platform::HttpSink {
 public:
  ListSink(const PatchDigest& digest, const std::string& name) : digest_(digest), name_(name) {}

  void Start(const platform::HttpResponseHead& head) override {
    // A new body (another host, or one that starts over) replaces what came before.
    validator_.emplace(digest_, name_);
    validator_->Start(0, head.total);
    text_.clear();
  }
  void Write(const char* data, std::size_t size) override {
    if (!validator_) validator_.emplace(digest_, name_);
    validator_->Validate(data, size);
    text_.append(data, size);
  }
  std::string Finish() {
    if (!validator_) validator_.emplace(digest_, name_);
    validator_->Finish({});
    return std::move(text_);
  }

 private:
  PatchDigest digest_;
  std::string name_;
  std::optional<PatchDownloadValidator> validator_;
  std::string text_;
};

// The list from the site, else from each mirror in turn: a host that fails or serves other
// bytes is left for the next.
std::vector<ClientFile> FetchList(const RepairJob& job, platform::HttpClient& HttpClient) {
  std::optional<PatchDigest> digest;
  try {
    digest = job.list.Digest();
  } catch (const std::exception& error) {
    throw RunRefused{FetchErrorText(platform::ErrorTypeName(error), error.what())};
  }
  if (!digest) {
    // Without info.txt's lines nothing vouches for the list, and a list is a plan for
    // replacing files: it is not used on trust.
    throw RunRefused{FetchErrorText(
        "SignatureError", "info.txt gives no size and SHA-256 hash for " + job.list.fileName)};
  }
  std::string lastError;
  for (const std::string& URL : HostsFor(job, job.list.fileName)) {
    try {
      ListSink sink(*digest, job.list.fileName);
      HttpClient.Get(URL, sink);
      std::string text = sink.Finish();
      platform::LogInfo("repair: list " + platform::AddressForLog(URL) + " fetched, " +
                        std::to_string(text.size()) + " bytes");
      try {
        return ParseClientList(text);
      } catch (const ClientListError& error) {
        // Signed, so every host serves the same: the operator's mistake, not the host's.
        throw RunRefused{
            FetchErrorText("ClientListError", job.list.fileName + ": " + error.what())};
      }
    } catch (const platform::HttpError& error) {
      if (error.TypeName() == platform::HttpErrorTypes::kAborted) throw RunCancelled{};
      lastError = FetchErrorText(error.TypeName(), error.what());
    } catch (const platform::SignatureError& error) {
      lastError = FetchErrorText(platform::ErrorTypeName(error), error.what());
    }
    platform::LogWarning("repair: list " + platform::AddressForLog(URL) +
                         " refused: " + platform::LogLineText(lastError));
  }
  throw RunRefused{lastError};
}

// The installation's lock for the repair: the caller's, or one taken here.
class RepairLock {
 public:
  explicit RepairLock(const RepairJob& job) : given_(job.installationLock) {
    if (given_ != nullptr) return;
    own_ = LockInstallation(job.clientPath);
    if (own_.Held()) return;
    const std::string message =
        own_.GetState() == platform::FileLock::State::Busy ? kInstallationBusyText : own_.Error();
    throw RunRefused{FetchErrorText("InstallationLockError", message)};
  }

 private:
  std::shared_ptr<const platform::FileLock> given_;
  platform::FileLock own_;
};

// The client's work events, turned into the fetch phase's progress: bytes of all the files to
// fetch, the file being fetched counting from where its body stands.
class FetchProgress : public platform::HttpWorkEvents {
 public:
  FetchProgress(platform::HttpClient& client, ProgressSender& sender, RepairProgress& progress)
      : client_(client), outer_(client.WorkEvents()), sender_(sender), progress_(progress) {
    client_.SetWorkEvents(this);
  }
  ~FetchProgress() override { client_.SetWorkEvents(outer_); }
  FetchProgress(const FetchProgress&) = delete;
  FetchProgress& operator=(const FetchProgress&) = delete;

  // A new file begins at `before` bytes of the whole.
  void NextFile(std::uint64_t before, std::uint64_t size) {
    before_ = before;
    size_ = size;
  }

  void WorkBegin(std::int64_t) override {}
  void Work(std::int64_t count) override {
    // A body continuing a part counts from 0 again: the part's bytes are not shown twice, and
    // a host that sends more than it should never pushes the gauge past the file.
    const std::uint64_t inFile = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), size_);
    progress_.bytesDone = before_ + inFile;
    sender_.Send(progress_);
  }
  void WorkEnd() override {}

 private:
  platform::HttpClient& client_;
  platform::HttpWorkEvents* outer_;
  ProgressSender& sender_;
  RepairProgress& progress_;
  std::uint64_t before_ = 0;
  std::uint64_t size_ = 0;
};

// The folder of the repair's partial files and their records, in the installation's own work
// folder: never beside the player's files, where a file of the player's could bear the same
// name. A link in the place of either folder is refused, not followed.
std::filesystem::path RepairWorkFolder(const RepairJob& job) {
  const std::filesystem::path records = InstallRecordFolder(job.clientPath);
  const std::filesystem::path folder = records / "repair";
  for (const std::filesystem::path& each : {records, folder}) {
    std::error_code error;
    std::filesystem::create_directory(each, error);
    const std::filesystem::file_status status = std::filesystem::symlink_status(each, error);
    if (error || !std::filesystem::is_directory(status) ||
        platform::IsLinkOrReparsePoint(each, error) || error) {
      throw RunRefused{FetchErrorText(
          "FileError", "'" + platform::DisplayPath(each) + "' is not a folder of the launcher's")};
    }
  }
  return folder;
}

// The bytes a wrong file takes to put right: an archive being mended, those of its wrong members.
std::uint64_t BytesToFetch(const ClientFile& file, const WrongFile& wrong) {
  if (wrong.members.empty()) return file.size;
  std::uint64_t bytes = 0;
  for (std::size_t member : wrong.members) bytes += file.members[member].size;
  return bytes;
}

void Repair(const RepairJob& job, const std::vector<ClientFile>& files,
            const std::vector<WrongFile>& wrong, platform::HttpClient& HttpClient,
            ProgressSender& sender, const std::atomic<bool>& cancel, RepairReport& report) {
  RepairLock lock(job);
  const std::filesystem::path workFolder = RepairWorkFolder(job);
  RepairProgress progress;
  progress.phase = RepairProgress::Phase::kFetching;
  progress.filesTotal = wrong.size();
  for (const WrongFile& each : wrong) progress.bytesTotal += BytesToFetch(files[each.index], each);
  sender.Send(progress, true);
  FetchProgress events(HttpClient, sender, progress);
  std::uint64_t before = 0;
  for (const WrongFile& each : wrong) {
    if (cancel) throw RunCancelled{};
    const ClientFile& file = files[each.index];
    const std::uint64_t size = BytesToFetch(file, each);
    const std::string shownPath = platform::CodePageToUtf8(file.path);
    const std::filesystem::path target = ClientFilePath(job.clientPath, file);
    const std::string address = ClientFileAddress(file.sha256);
    events.NextFile(before, size);
    std::optional<std::string> failure;
    try {
      std::error_code error;
      // A folder standing where the file belongs is the player's, and stays.
      if (std::filesystem::is_directory(target, error)) {
        throw platform::FileError("'" + shownPath + "' is a folder");
      }
      std::filesystem::create_directories(target.parent_path(), error);
      if (error) {
        throw platform::FileError("Cannot make the folder of '" + shownPath +
                                  "': " + error.message());
      }
      // The part stays only when the run is cut (a cancel, a closed launcher, a kill), for the
      // next run to continue; a repair that ends leaves no temporary behind. Named by the
      // content's hash: the same file's part is found again by the next run. An archive with
      // sound tables gets only its wrong files again.
      failure = each.members.empty()
                    ? FetchVerifiedFile(HostsFor(job, address), target,
                                        workFolder / platform::HexText(file.sha256),
                                        {file.size, file.sha256}, shownPath, HttpClient, false)
                    : MendArchive(
                          job.clientPath, file, each.members,
                          [&job](const std::string& content) { return HostsFor(job, content); },
                          HttpClient);
    } catch (const platform::HttpError& error) {
      if (error.TypeName() == platform::HttpErrorTypes::kAborted || cancel) throw RunCancelled{};
      failure = FetchErrorText(error.TypeName(), error.what());
    } catch (const std::exception& error) {
      failure = FetchErrorText(platform::ErrorTypeName(error), error.what());
    }
    if (failure) {
      platform::LogError("repair: " + file.path + " (" + address +
                         ") failed: " + platform::LogLineText(*failure));
      report.failed.emplace_back(shownPath, *failure);
    } else {
      platform::LogInfo("repair: " + file.path + " (" + address + ") repaired");
      ++report.repaired;
    }
    before += size;
    ++progress.filesDone;
    progress.bytesDone = before;
    sender.Send(progress, progress.filesDone == progress.filesTotal);
  }
  // Every part went with its file: the work folder goes too when nothing is left in it.
  std::error_code ignored;
  std::filesystem::remove(workFolder, ignored);
}

RepairReport CheckAndRepair(const RepairJob& job, platform::HttpClient& HttpClient,
                            platform::NotificationTarget& target, const std::atomic<bool>& cancel) {
  RepairReport report;
  ProgressSender sender(target);
  try {
    HttpClient.SetStallSeconds(job.stallSeconds);
    if (cancel) throw RunCancelled{};
    const std::vector<ClientFile> files = FetchList(job, HttpClient);

    RepairProgress progress;
    progress.filesTotal = files.size();
    for (const ClientFile& file : files) progress.bytesTotal += file.size;
    sender.Send(progress, true);
    const std::optional<std::vector<WrongFile>> wrong = CheckClientFiles(
        job.clientPath, files, [&](std::size_t filesDone, std::uint64_t bytesDone) {
          if (cancel) return false;
          progress.filesDone = filesDone;
          progress.bytesDone = bytesDone;
          sender.Send(progress, filesDone == progress.filesTotal);
          return true;
        });
    if (!wrong) throw RunCancelled{};
    report.checked = files.size();
    report.wrong = wrong->size();
    platform::LogInfo("repair: " + std::to_string(report.checked) + " files checked, " +
                      std::to_string(report.wrong) + " missing or damaged");
    for (const WrongFile& each : *wrong) {
      std::string line =
          "repair: wrong: " + files[each.index].path + " (" + VerdictText(each.verdict) + ")";
      for (std::size_t member : each.members)
        line += " [" + files[each.index].members[member].name + "]";
      platform::LogInfo(line);
    }
    if (!wrong->empty()) Repair(job, files, *wrong, HttpClient, sender, cancel, report);
  } catch (const RunRefused& refused) {
    report.error = refused.errorText;
  } catch (const RunCancelled&) {
    report.cancelled = true;
  } catch (const std::exception& error) {
    report.error = FetchErrorText(platform::ErrorTypeName(error), error.what());
  } catch (...) {
    report.error = FetchErrorText("Exception", "unknown error");
  }
  return report;
}

}  // namespace

void TRepairThread::Run(const RepairJob& job, platform::HttpClient& HttpClient,
                        platform::NotificationTarget& target, const std::atomic<bool>& cancel) {
  platform::LogInfo("repair: check of " + job.clientPath + " against " + job.list.fileName +
                    " from " + platform::AddressForLog(job.siteFolder) + " and " +
                    std::to_string(job.mirrorFolders.size()) + " mirrors");
  const RepairReport report = CheckAndRepair(job, HttpClient, target, cancel);
  platform::Log(report.error.empty() ? platform::LogLevel::Info : platform::LogLevel::Error,
                "repair: " +
                    (report.cancelled        ? std::string("cancelled")
                     : !report.error.empty() ? "failed: " + platform::LogLineText(report.error)
                                             : "done") +
                    ", " + std::to_string(report.checked) + " checked, " +
                    std::to_string(report.wrong) + " wrong, " + std::to_string(report.repaired) +
                    " repaired, " + std::to_string(report.failed.size()) + " failed");
  platform::SendQuietly(target, WM_REPAIR_DONE, report.ToText());
}

}  // namespace update
