// A patch that replaces a program while it runs (the launcher itself, the news program): the
// install's "[file]" step sets the running file aside and puts the new one in its place; the
// next start removes what was set aside once nothing runs from it. The running program is this
// test program, copied and started with an environment that keeps it waiting.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/files/set_aside.h"
#include "support/temp_dir.h"
#include "update/install/install_steps.h"

using namespace update;

namespace {

constexpr char kHoldVariable[] = "VEYRMOOR_HOLD_MARKER";

// Runs before GoogleTest in the started copy: says it runs, then waits to be ended.
const bool heldCopy = [] {
  const char* marker = std::getenv(kHoldVariable);
  if (marker == nullptr) return false;
  HANDLE file = CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(file);
  Sleep(120000);
  ExitProcess(0);
}();

std::string ThisProgram() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

bool Exists(const std::filesystem::path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The copy at program, started and running; its process handle.
HANDLE StartHeldCopy(const std::filesystem::path& program, const std::filesystem::path& marker) {
  ScopedEnvironment hold(kHoldVariable, LauncherPathText(marker));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring commandLine = L"\"" + program.native() + L"\"";
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return nullptr;
  }
  CloseHandle(process.hThread);
  for (int waited = 0; waited < 600 && !Exists(marker); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return process.hProcess;
}

TEST(Win32ProgramInUse, ARunningProgramIsReplacedAndItsOldFileRemovedAtTheNextStart) {
  TempDir folder;
  const std::filesystem::path program = folder / "veyrmoor-launcher.exe";
  ASSERT_TRUE(CopyFileA(ThisProgram().c_str(), LauncherPathText(program).c_str(), FALSE));
  HANDLE running = StartHeldCopy(program, folder / "running");
  ASSERT_NE(running, nullptr);
  ASSERT_TRUE(Exists(folder / "running")) << "the copy did not start";

  // What the system does with a plain replace of a running program's file: it refuses.
  EXPECT_THROW(platform::ReplaceFile(program, std::string_view("plain")), platform::FileError);

  const std::string content = "the new launcher";
  const std::vector<std::uint8_t> bytes(content.begin(), content.end());
  EXPECT_NO_THROW(WriteTargetFile(LauncherPathText(program), bytes));

  EXPECT_EQ(WaitForSingleObject(running, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the old program stopped";
  EXPECT_EQ(ReadFileBytes(program), content);
  const std::filesystem::path aside = folder / "veyrmoor-launcher.exe.veyrmoor-old-1";
  ASSERT_TRUE(Exists(aside));
  EXPECT_EQ(ReadFileBytes(aside), ReadFileBytes(ThisProgram()));
  // Nothing else is left beside it: no temporary file.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 3);  // the new program, the old one set aside, the copy's "running" mark

  // A start while the old program still runs leaves its file for a later start.
  platform::RemoveSetAsideFiles(folder.Path());
  EXPECT_TRUE(Exists(aside));

  TerminateProcess(running, 0);
  WaitForSingleObject(running, 10000);
  CloseHandle(running);
  for (int i = 0; i < 100 && Exists(aside); ++i) {
    platform::RemoveSetAsideFiles(folder.Path());
    if (Exists(aside)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(Exists(aside));
  EXPECT_EQ(ReadFileBytes(program), content);
}

}  // namespace
