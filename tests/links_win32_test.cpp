// A junction, a mount point or any other reparse point leads elsewhere as a symbolic link does,
// so the launcher refuses one wherever it refuses a link: on the way to a path in an install
// record and in the place of its record folder.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/file_lock.h"
#include "platform/files/links.h"
#include "platform/files/set_aside.h"
#include "platform/mpq/mpq_archive.h"
#include "support/temp_dir.h"
#include "update/install/installation_recovery.h"
#include "update/install/record_paths.h"

namespace {

// A junction as Windows makes one: a folder holding a mount-point reparse point that names
// the target's NT path ("\??\C:\..."), REPARSE_DATA_BUFFER's layout for that tag.
bool MakeJunction(const std::filesystem::path& link, const std::filesystem::path& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  const std::wstring print = std::filesystem::absolute(target).wstring();
  const std::wstring substitute = L"\\??\\" + print;
  const std::size_t substituteBytes = substitute.size() * sizeof(wchar_t);
  const std::size_t printBytes = print.size() * sizeof(wchar_t);
  // The four offsets and lengths, then both names, each ended by a NUL.
  const std::size_t data = 8 + substituteBytes + sizeof(wchar_t) + printBytes + sizeof(wchar_t);
  std::vector<unsigned char> buffer(8 + data, 0);
  const auto put32 = [&](std::size_t at, DWORD value) { std::memcpy(&buffer[at], &value, 4); };
  const auto put16 = [&](std::size_t at, WORD value) { std::memcpy(&buffer[at], &value, 2); };
  put32(0, IO_REPARSE_TAG_MOUNT_POINT);
  put16(4, static_cast<WORD>(data));
  put16(8, 0);
  put16(10, static_cast<WORD>(substituteBytes));
  put16(12, static_cast<WORD>(substituteBytes + sizeof(wchar_t)));
  put16(14, static_cast<WORD>(printBytes));
  std::memcpy(&buffer[16], substitute.c_str(), substituteBytes);
  std::memcpy(&buffer[16 + substituteBytes + sizeof(wchar_t)], print.c_str(), printBytes);

  HANDLE handle = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  bool made = false;
  if (handle != INVALID_HANDLE_VALUE) {
    DWORD returned = 0;
    made = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                           static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    CloseHandle(handle);
  }
  if (!made) RemoveDirectoryW(link.c_str());
  return made;
}

// Wine 8 makes no reparse point through the Windows functions (FSCTL_SET_REPARSE_POINT is not
// supported, CreateSymbolicLinkW succeeds making nothing), but shows a Unix symbolic link in
// its drives as one: FILE_ATTRIBUTE_REPARSE_POINT, read by MinGW's std::filesystem as the
// folder or file it leads to, as a junction is. So under Wine the link is made by the Unix
// `ln`, which Wine starts as it starts a Windows program (though with no handle to wait on).
std::wstring UnixName(const std::filesystem::path& path) {
  using ToUnix = char*(CDECL*)(const WCHAR*);
  // Through void (*)(), the type a function pointer of any type may be cast by way of.
  const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (toUnix == nullptr) return {};
  char* name = toUnix(path.c_str());
  if (name == nullptr) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(), size);
  HeapFree(GetProcessHeap(), 0, name);
  wide.resize(wide.size() - 1);
  return wide;
}

bool MakeUnixLinkUnderWine(const std::filesystem::path& link, const std::filesystem::path& target) {
  const std::wstring unixTarget = UnixName(target);
  const std::wstring unixFolder = UnixName(link.parent_path());
  if (unixTarget.empty() || unixFolder.empty()) return false;
  std::wstring command =
      L"ln -s \"" + unixTarget + L"\" \"" + unixFolder + L"/" + link.filename().wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  // A loose bound: `ln` takes milliseconds.
  for (int i = 0; i < 1000; ++i) {
    if (GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A reparse point at `link` leading to `target` (a folder or a file).
void MakeReparsePoint(const std::filesystem::path& link, const std::filesystem::path& target) {
  if (std::filesystem::is_directory(target) && MakeJunction(link, target)) return;
  ASSERT_TRUE(MakeUnixLinkUnderWine(link, target))
      << "no reparse point made at " << link << ": error " << GetLastError();
  ASSERT_NE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
}

class ReparsePoint : public testing::Test {
 protected:
  TempDir client_;
  TempDir elsewhere_;
};

TEST_F(ReparsePoint, IsSeenAsALink) {
  ASSERT_NO_FATAL_FAILURE(MakeReparsePoint(client_ / "Data", elsewhere_.Path()));
  std::error_code error;
  EXPECT_TRUE(platform::IsLinkOrReparsePoint(client_ / "Data", error));
  EXPECT_FALSE(error);
  EXPECT_FALSE(platform::IsLinkOrReparsePoint(elsewhere_.Path(), error));
  EXPECT_FALSE(error);
  EXPECT_FALSE(platform::IsLinkOrReparsePoint(client_ / "missing", error));
  EXPECT_TRUE(error);
}

TEST_F(ReparsePoint, OnTheWayToARecordPathIsRefused) {
  WriteFileBytes(elsewhere_ / "common.MPQ", "bytes");
  ASSERT_NO_FATAL_FAILURE(MakeReparsePoint(client_ / "Data", elsewhere_.Path()));
  const std::optional<std::string> problem =
      update::RecordPathProblem(client_ / "Data" / "common.MPQ", {client_.Path()});
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("link"), std::string::npos) << *problem;
}

TEST_F(ReparsePoint, InThePlaceOfTheRecordFolderIsRefused) {
  const std::string client = LauncherPathText(client_.Path());
  ASSERT_NO_FATAL_FAILURE(MakeReparsePoint(update::InstallRecordFolder(client), elsewhere_.Path()));
  const platform::FileLock lock = update::LockInstallation(client);
  EXPECT_FALSE(lock.Held());
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere_.Path()));
}

// The start-up sweep and the removal of a compaction's leftovers delete what they find: neither
// may reach through a reparse point into what it leads to.
TEST_F(ReparsePoint, NeitherSweepNorCompactionCleanUpReachesThrough) {
  WriteFileBytes(elsewhere_ / "save.veyrmoor-old-1", "the player's");
  WriteFileBytes(elsewhere_ / "kept.bin", "the player's");
  ASSERT_NO_FATAL_FAILURE(MakeReparsePoint(client_ / "Saves", elsewhere_.Path()));
  platform::RemoveSetAsideFiles(client_.Path());
  EXPECT_TRUE(std::filesystem::exists(elsewhere_ / "save.veyrmoor-old-1"));

  const std::filesystem::path archive = client_ / "common.MPQ";
  std::filesystem::path leftovers = archive;
  leftovers += ".compacting";
  ASSERT_NO_FATAL_FAILURE(MakeReparsePoint(leftovers, elsewhere_.Path()));
  std::string error;
  platform::MpqArchive::RemoveCompactionLeftovers(archive, error);
  EXPECT_TRUE(std::filesystem::exists(elsewhere_ / "kept.bin")) << error;
  EXPECT_TRUE(std::filesystem::exists(elsewhere_ / "save.veyrmoor-old-1"));
}

}  // namespace
