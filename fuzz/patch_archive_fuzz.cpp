// A downloaded patch, end to end and without an update key: the fuzzer's bytes are PatchFile,
// and the install worker opens them as an archive (StormLib's reader), reads the install
// script inside and carries it out against a scratch client in a temporary folder. However
// the archive is broken, the run ends in exactly one report, done or error, and leaves the
// patch itself as it was.
//
// Every run starts from the same scratch world: the launcher folder as the current folder,
// a client folder holding one game archive, and a registry store of its own. A script that
// would write outside that world is not run (the input is rejected), so that fuzzing can never
// touch the machine's own files.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/mpq/mpq_archive.h"
#include "platform/text/locale.h"
#include "support/mpq_fixture_storm.h"
#include "support/temp_dir.h"
#include "update/install/install_script.h"
#include "update/install/install_steps.h"
#include "update/install/install_thread.h"
#include "update/workers/worker_notifications.h"

using namespace update;

namespace {

namespace fs = std::filesystem;

constexpr char kNextVersion[] = "0.84.0";

struct World {
  fs::path root;
  fs::path launcher;
  fs::path patch;
  fs::path client;
  fs::path gameArchive;
  fs::path pristineArchive;
  fs::path registry;
  std::string clientPath;
};

World& TheWorld() {
  static World world;
  return world;
}

class Recorder : public platform::NotificationTarget {
 public:
  void Send(const platform::Notification& notification) override { sent.push_back(notification); }
  std::vector<platform::Notification> sent;
};

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool Inside(const fs::path& path, const fs::path& folder) {
  const fs::path normal = path.lexically_normal();
  auto [end, ignored] = std::mismatch(folder.begin(), folder.end(), normal.begin(), normal.end());
  return end == folder.end();
}

// The disk paths the script would write or open for update; false when one lies outside the
// scratch world. The script is read here exactly as the worker reads it.
bool StaysInWorld(const World& world, bool& touchesPatch) {
  touchesPatch = false;
  platform::MpqArchive archive = platform::MpqArchive::OpenForReading(world.patch);
  if (!archive.IsOpen()) return true;
  std::vector<std::uint8_t> bytes;
  {
    platform::MpqFile script = archive.OpenFile(InstallScript);
    if (!script.IsOpen() || !script.ReadAll(bytes)) return true;
  }
  const std::vector<ScriptLine> lines = ParseInstallScript(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  for (const ScriptLine& line : lines) {
    if (line.kind != ScriptLine::Kind::File && line.kind != ScriptLine::Kind::UpdateOpen) continue;
    fs::path path;
    try {
      path = ResolveTargetPath(SubstituteClient(line.value, world.clientPath));
    } catch (const fs::filesystem_error&) {
      continue;  // the worker fails on it the same way
    }
    if (!Inside(path, world.root)) return false;
    std::error_code ignored;
    if (path.lexically_normal() == world.patch || fs::equivalent(path, world.patch, ignored)) {
      touchesPatch = true;
    }
  }
  return true;
}

void ResetWorld(const World& world) {
  std::error_code ignored;
  for (const fs::path& folder : {world.client, world.launcher}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored)) {
      if (entry.path() != world.patch.parent_path()) fs::remove_all(entry.path(), ignored);
    }
  }
  fs::remove(world.registry, ignored);
  fs::create_directories(world.gameArchive.parent_path());
  fs::copy_file(world.pristineArchive, world.gameArchive, fs::copy_options::overwrite_existing);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  World& world = TheWorld();
  // A memory file system where there is one: every install flushes its files to disk, which on
  // a real disk would make each run wait for it.
  std::error_code ignored;
  const fs::path base =
      fs::is_directory("/dev/shm", ignored) ? fs::path("/dev/shm") : fs::temp_directory_path();
  // A world is named after its process; a process that crashed left its world behind.
  const std::string prefix = "patch_archive_fuzz.";
  for (const fs::directory_entry& entry : fs::directory_iterator(base, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    const pid_t owner = static_cast<pid_t>(std::atoi(name.c_str() + prefix.size()));
    if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) fs::remove_all(entry.path(), ignored);
  }
  const fs::path pattern = base / (prefix + std::to_string(getpid()));
  fs::remove_all(pattern, ignored);
  fs::create_directories(pattern);
  world.root = fs::canonical(pattern);
  world.launcher = world.root / "launcher";
  world.patch = world.launcher / "patches" / "patch_0_84_0.mpq";
  world.client = world.root / "Games";
  world.gameArchive = world.client / "Data" / "common.mpq";
  world.pristineArchive = world.root / "common.mpq";
  world.registry = world.root / "registry.reg";
  world.clientPath = world.client.string();
  fs::create_directories(world.patch.parent_path());
  fs::create_directories(world.client);
  MakeMpqArchive(world.pristineArchive,
                 {{"Interface\\Banner.txt", "the game's own banner", true, false},
                  {"Sound\\theme.wav", RandomBytes(300, 7), false, true}},
                 {1, true, 16});
  setenv("VEYRMOOR_REGISTRY", world.registry.c_str(), 1);
  fs::current_path(world.launcher);
  platform::SetUserNumberFormat({",", "\xC2\xA0"});
  // The world goes with the process; a run that is killed leaves it in the temporary folder.
  std::atexit([] {
    std::error_code ignored;
    fs::current_path(fs::temp_directory_path(), ignored);
    fs::remove_all(TheWorld().root, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const World& world = TheWorld();
  ResetWorld(world);
  const std::string patch(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(world.patch, std::ios::binary | std::ios::trunc);
    out.write(patch.data(), static_cast<std::streamsize>(patch.size()));
  }
  bool touchesPatch = false;
  if (!StaysInWorld(world, touchesPatch)) return -1;

  Recorder window;
  std::atomic<bool> stop{false};
  TInstallThread::Run({kNextVersion, world.clientPath, std::nullopt}, window, stop);

  // Exactly one report, and it is the last thing sent.
  FUZZ_CHECK(!window.sent.empty());
  const platform::Notification& last = window.sent.back();
  FUZZ_CHECK(last.number == WM_INSTALL_DONE || last.number == WM_INSTALL_ERROR);
  for (std::size_t i = 0; i + 1 < window.sent.size(); ++i) {
    FUZZ_CHECK(window.sent[i].number == WM_INSTALL_PROGRESS);
  }
  if (last.number == WM_INSTALL_ERROR) {
    FUZZ_CHECK(last.lParam >= kInstallPatchMissing && last.lParam <= kInstallCannotWrite);
  }
  // The patch is only ever read; one that does not open is removed, to be downloaded anew.
  const bool notOpened = last.number == WM_INSTALL_ERROR && last.lParam == kInstallPatchNotOpened;
  if (notOpened) FUZZ_CHECK(!fs::exists(world.patch));
  if (!touchesPatch && !notOpened) FUZZ_CHECK(ReadAll(world.patch) == patch);
  return 0;
}
