#include "update/repair/archive_mend.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/files/sequential_file.h"
#include "platform/log/log.h"
#include "platform/text/code_page.h"
#include "platform/text/error_type_name.h"
#include "update/download/host_fetch.h"
#include "update/install/archive_update.h"
#include "update/install/install_steps.h"
#include "update/install/installation_recovery.h"
#include "update/repair/client_check.h"

namespace update {

namespace {

// Where a member's content waits between its fetch and its addition: the installation's record
// folder, which the repair holds the lock of, so a part a killed run left is found again.
std::filesystem::path FetchedContent(const std::filesystem::path& recordFolder,
                                     const ArchiveMember& member) {
  return recordFolder / (platform::HexText(member.sha256) + ".content");
}

std::vector<std::uint8_t> ReadContent(const std::filesystem::path& path, std::uint64_t size) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  platform::SequentialFile input(path);
  if (input.Read(bytes.data(), bytes.size()) != bytes.size()) {
    throw platform::FileError(path.string() + " is shorter than it was when fetched");
  }
  return bytes;
}

// Removes the fetched contents however the mending ends.
class FetchedContents {
 public:
  ~FetchedContents() {
    for (const std::filesystem::path& path : paths_) {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  }
  void Add(std::filesystem::path path) { paths_.push_back(std::move(path)); }

 private:
  std::vector<std::filesystem::path> paths_;
};

}  // namespace

std::optional<std::string> MendArchive(const std::string& clientPath, const ClientFile& file,
                                       const std::vector<std::size_t>& members,
                                       const HostsForContent& hostsFor,
                                       platform::HttpClient& HttpClient) {
  const std::filesystem::path recordFolder = InstallRecordFolder(clientPath);
  const std::string shownArchive = platform::CodePageToUtf8(file.path);
  FetchedContents fetched;
  // Every content first: the archive is only opened for writing once all of it is here.
  for (std::size_t index : members) {
    const ArchiveMember& member = file.members[index];
    const std::filesystem::path content = FetchedContent(recordFolder, member);
    const std::string address = ClientFileAddress(member.sha256);
    std::optional<std::string> failure;
    try {
      // Its part and resume record live where the repair keeps those of whole files.
      failure = FetchVerifiedFile(
          hostsFor(address), content, recordFolder / "repair" / platform::HexText(member.sha256),
          {member.size, member.sha256}, shownArchive + "\\" + platform::CodePageToUtf8(member.name),
          HttpClient, false);
    } catch (const platform::HttpError&) {
      throw;
    } catch (const std::exception& error) {
      failure = FetchErrorText(platform::ErrorTypeName(error), error.what());
    }
    fetched.Add(content);
    if (failure) return failure;
  }
  ArchiveUpdate update;
  try {
    update.Open(recordFolder, ClientFilePath(clientPath, file), shownArchive);
    for (std::size_t index : members) {
      const ArchiveMember& member = file.members[index];
      update.Add(member.name, ReadContent(FetchedContent(recordFolder, member), member.size));
      platform::LogInfo("repair: " + file.path + ": " + member.name + " added again");
    }
    update.Finish(/*compact=*/false, 0);
  } catch (const InstallFailure& failure) {
    update.RollBack();
    return FetchErrorText("InstallError", failure.Detail());
  } catch (const std::exception& error) {
    update.RollBack();
    return FetchErrorText(platform::ErrorTypeName(error), error.what());
  }
  return std::nullopt;
}

}  // namespace update
