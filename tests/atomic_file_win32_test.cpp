// ctest-labels: threaded
// Replacing a file on Windows while someone keeps reading it: every read sees the old or the
// new content whole, and a replacement that Windows refuses leaves the old file and nothing
// else behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/files/atomic_file.h"
#include "support/temp_dir.h"

namespace {

std::string Content(char first, std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(first + i % 7);
  return content;
}

TEST(Win32AtomicFile, AReaderSeesTheOldOrTheNewContentWhole) {
  TempDir folder;
  const std::filesystem::path target = folder / "patch_0_84_0.mpq";
  const std::string contents[] = {Content('a', 2 << 20), Content('n', 1 << 20)};
  platform::ReplaceFile(target, contents[0]);

  std::atomic<bool> writing{true};
  std::atomic<int> reads{0}, torn{0}, missing{0}, turnedAway{0};
  std::thread reader([&] {
    while (writing) {
      // Opened as the C library opens files: sharing read and write, not delete.
      HANDLE file = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        // The rename holds the name for an instant; a reader may be turned away then, but
        // must never find the file gone.
        (GetLastError() == ERROR_SHARING_VIOLATION || GetLastError() == ERROR_ACCESS_DENIED
             ? turnedAway
             : missing)++;
        continue;
      }
      std::string seen(contents[0].size() + 1, '\0');  // room for more shows a longer file too
      DWORD size = 0;
      ReadFile(file, seen.data(), static_cast<DWORD>(seen.size()), &size, nullptr);
      seen.resize(size);
      CloseHandle(file);
      ++reads;
      if (seen != contents[0] && seen != contents[1]) ++torn;
      // Windows does not replace a file while a handle to it lacks delete sharing; a reader
      // that never let go would turn every replacement down.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  // Each round is tried until Windows lets it through; every refused try must leave the old
  // content in place, which the reader checks meanwhile.
  int replaced = 0, refused = 0;
  for (int round = 1; round <= 20 && refused < 2000; ++round) {
    for (;;) {
      try {
        platform::ReplaceFile(target, contents[round % 2]);
        ++replaced;
        break;
      } catch (const platform::FileError&) {
        if (++refused >= 2000) break;
      }
    }
  }
  writing = false;
  reader.join();

  EXPECT_GT(reads, 0);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(replaced, 20);
  EXPECT_EQ(ReadFileBytes(target), contents[0]);
  EXPECT_EQ(FileNamesIn(folder.Path()), std::vector<std::string>{"patch_0_84_0.mpq"});
  std::printf("%d replaced, %d refused while open; %d reads, %d turned away\n", replaced, refused,
              reads.load(), turnedAway.load());
}

}  // namespace
