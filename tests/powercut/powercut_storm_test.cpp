// A power cut at any moment of an install. The real install worker runs a real patch in a
// process of its own with tests/powercut/recorder_shim.cpp preloaded, which records every
// change it makes to the files and folders of the client, the launcher and the registry
// store, with the bytes. From that record crash_model.h builds the states a power cut can
// leave on ext4, or where names reach the disk in any order (the models are described there);
// each state is laid out in a fresh folder,
// the launcher's start-up recovery runs on it, and then:
//
// - every game archive opens and holds, file by file, what it held before the patch or what
//   the patch makes of it (put back means byte for byte);
// - every loose file the patch writes is old (or not there, when new) or new, never a mix;
// - the registry store reads, and the patch's values are either not there or as written;
// - a stored new version means everything is new;
// - no undo record or temporary file of the install is left;
// - a second recovery changes nothing;
// - the next press completes the install.
//
// The patch covers a new archive copied whole, files added to an existing archive, an archive
// whose file table grows, one that is compacted at "close", loose files (a new one and a
// replaced one) and registry values, and the version stored after the install; also an install
// that fails halfway and rolls back, and the recovery after an install that was killed. States:
// for every event of the record the least and the most a cut can keep, then a seeded random
// sample (VEYRMOOR_POWERCUT_SEED, VEYRMOOR_POWERCUT_STATES); identical states are checked once.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/registry/registry.h"
#include "powercut/crash_model.h"
#include "support/mpq_fixture_storm.h"
#include "support/recording_target.h"
#include "support/temp_dir.h"
#include "update/install/install_journal.h"
#include "update/install/install_thread.h"
#include "update/install/installation_recovery.h"
#include "update/settings/settings.h"
#include "update/workers/worker_notifications.h"

using namespace update;

namespace {

namespace fs = std::filesystem;
using powercut::Blocks;
using powercut::CrashChoice;
using powercut::CrashModel;
using powercut::Tree;

constexpr char kOldVersion[] = "0.83.0";
constexpr char kNewVersion[] = "0.84.0";
constexpr char kValuesKey[] = "SOFTWARE\\Veyrmoor";

// The folders of one client, all below one root, at the same place for the recorded install
// and for every state laid out afterwards (the undo record names the archive's full path).
struct Places {
  fs::path root;
  fs::path Launcher() const { return root / "launcher"; }
  fs::path Client() const { return root / "Games"; }
  fs::path Registry() const { return root / "registry" / "registry.reg"; }
  std::string ClientPath() const { return Client().string(); }
};

// What the patch changes, as it is before and after.
struct Expected {
  struct Archive {
    fs::path path;
    std::optional<std::string> bytesBefore;  // nullopt: the patch brings it
    std::map<std::string, std::string> before;
    std::map<std::string, std::string> after;
  };
  struct Loose {
    fs::path path;
    std::optional<std::string> before;
    std::string after;
  };
  std::vector<Archive> archives;
  std::vector<Loose> loose;
  std::map<std::string, platform::RegistryValue> values;  // under kValuesKey, after
  // A patch that fails halfway (after changing an archive) was recorded; the next press
  // installs this one, the patch as it should have been.
  std::optional<std::string> goodPatch;
};

std::map<std::string, std::string> Contents(const std::vector<MpqFixtureFile>& files) {
  std::map<std::string, std::string> contents;
  for (const MpqFixtureFile& file : files) contents[file.name] = file.bytes;
  return contents;
}

fs::path PatchFile(const Places& places) {
  return places.Launcher() / "patches" / "patch_0_84_0.mpq";
}

// Lays out the client before the patch and the patch beside the launcher. A failing patch
// names a file it does not hold right before the main archive's "close".
Expected MakeClient(const Places& places, int formatVersion, bool failing) {
  fs::remove_all(places.root);
  fs::create_directories(places.Launcher() / "patches");
  fs::create_directories(places.Client() / "Data");
  fs::create_directories(places.Client() / "Veyrmoor Client");
  fs::create_directories(places.Registry().parent_path());
  {
    ScopedEnvironment registry("VEYRMOOR_REGISTRY", places.Registry().string());
    platform::Registry settings(platform::RegistryRoot::CurrentUser);
    settings.OpenKey(kSettingsKey, true);
    settings.WriteString("version", kOldVersion);
  }

  Expected expected;
  std::string script = "[file]\r\n";
  std::vector<MpqFixtureFile> patchFiles;

  // Loose files: one new, one replaced.
  const fs::path readme = places.Client() / "Veyrmoor Client" / "readme.txt";
  WriteFileBytes(readme, "the old readme, " + std::string(5000, 'r'));
  expected.loose.push_back(
      {readme, ReadFileBytes(readme), "the new readme " + RandomBytes(7000, 1)});
  expected.loose.push_back(
      {places.Client() / "Veyrmoor Client" / "docs" / "notes.txt", std::nullopt, "what is new"});
  script += "readme.txt=%client%\\Veyrmoor Client\\readme.txt\r\n";
  script += "notes.txt=%client%\\Veyrmoor Client\\docs\\notes.txt\r\n";  // a new folder
  patchFiles.push_back({"readme.txt", expected.loose[0].after});
  patchFiles.push_back({"notes.txt", expected.loose[1].after});

  // A new archive, copied whole.
  {
    TempDir scratch;
    std::vector<MpqFixtureFile> files;
    for (int i = 0; i < 5; ++i) {
      files.push_back({"maps\\zone" + std::to_string(i) + ".map", RandomBytes(6000, 40 + i)});
    }
    MakeMpqArchive(scratch / "expansion.mpq", files, {formatVersion, true, 16});
    patchFiles.push_back({"expansion.mpq", ReadFileBytes(scratch / "expansion.mpq")});
    expected.archives.push_back(
        {places.Client() / "Data" / "expansion.mpq", std::nullopt, {}, Contents(files)});
    script += "expansion.mpq=%client%\\Data\\expansion.mpq\r\n";
  }

  // The main archive: more files than its table holds, and its largest files replaced, enough
  // of it that "close" compacts it.
  {
    std::vector<MpqFixtureFile> old;
    for (int i = 0; i < 10; ++i) {
      old.push_back({"world\\old" + std::to_string(i) + ".dat",
                     RandomBytes(6000 + static_cast<std::size_t>(i) * 3000, 100 + i), i % 3 == 0,
                     i % 4 == 1});
    }
    Expected::Archive archive{places.Client() / "Data" / "common.mpq", {}, Contents(old), {}};
    MakeMpqArchive(archive.path, old, {formatVersion, true, 16});
    archive.bytesBefore = ReadFileBytes(archive.path);
    archive.after = archive.before;
    script += "[update]\r\nopen=%client%\\Data\\common.mpq\r\n";
    for (int i = 0; i < 12; ++i) {
      const std::string name = "new\\file" + std::to_string(i) + ".bin";
      const std::string bytes = RandomBytes(3000 + static_cast<std::size_t>(i) * 500, 500 + i);
      patchFiles.push_back({name, bytes, i % 2 == 0});
      script += name + "=" + name + "\r\n";
      archive.after[name] = bytes;
    }
    for (int i = 7; i < 10; ++i) {
      const std::string name = "replaced\\old" + std::to_string(i) + ".dat";
      const std::string bytes = RandomBytes(1000, 900 + i);
      patchFiles.push_back({name, bytes});
      script += name + "=world\\old" + std::to_string(i) + ".dat\r\n";
      archive.after["world\\old" + std::to_string(i) + ".dat"] = bytes;
    }
    script += failing ? "absent\\file.bin=new\\absent.bin\r\nclose=\r\n" : "close=\r\n";
    expected.archives.push_back(std::move(archive));
  }

  // Files added to an archive that has room for them: nothing to compact.
  {
    std::vector<MpqFixtureFile> old;
    for (int i = 0; i < 4; ++i) {
      old.push_back({"sound\\old" + std::to_string(i) + ".wav", RandomBytes(5000, 200 + i)});
    }
    Expected::Archive archive{places.Client() / "Data" / "speech.mpq", {}, Contents(old), {}};
    MakeMpqArchive(archive.path, old, {formatVersion, true, 64});
    archive.bytesBefore = ReadFileBytes(archive.path);
    archive.after = archive.before;
    script += "open=%client%\\Data\\speech.mpq\r\n";
    for (int i = 0; i < 3; ++i) {
      const std::string name = "sound\\new" + std::to_string(i) + ".wav";
      const std::string bytes = RandomBytes(4000, 300 + i);
      patchFiles.push_back({"speech\\" + std::to_string(i), bytes});
      script += "speech\\" + std::to_string(i) + "=" + name + "\r\n";
      archive.after[name] = bytes;
    }
    script += "close=\r\n";
    expected.archives.push_back(std::move(archive));
  }

  script += "[reg]\r\n";
  script += std::string(kValuesKey) + "=Patched=0=yes\r\n";
  script += std::string(kValuesKey) + "=Build=1=84\r\n";
  expected.values["Patched"] = {platform::kRegSz, {'y', 'e', 's', 0}};
  expected.values["Build"] = {platform::kRegDword, {84, 0, 0, 0}};

  if (failing) {
    std::string good = script;
    good.erase(good.find("absent\\"), std::string("absent\\file.bin=new\\absent.bin\r\n").size());
    MakePatchArchive(PatchFile(places), good, patchFiles);
    expected.goodPatch = ReadFileBytes(PatchFile(places));
  }
  MakePatchArchive(PatchFile(places), script, patchFiles);
  return expected;
}

using Lines = std::vector<std::string>;

Lines RunInstall(const Places& places, std::function<void(const platform::Notification&)> seen) {
  std::atomic<bool> stop{false};
  RecordingTarget window(std::move(seen));
  TInstallThread::Run({kNewVersion, places.ClientPath(), std::nullopt, nullptr}, window, stop);
  return window.Lines();
}

// What is recorded: a whole install, one that fails halfway, or the recovery at the start after
// an install that was killed halfway.
enum class Recording { Whole, Failing, Recovery };
constexpr const char* kRunNames[] = {"whole", "failing", "recovery"};

// The script line during which the install before a recorded recovery is killed: files are being
// added to the main archive.
constexpr std::intptr_t kKilledAtLine = 12;

using Mark = void (*)(const char*);

// The recorded process: the install as the launcher runs it, and the version stored after it.
// A failing install must fail, and stores nothing. A recovery must find something to recover.
int RecordedRun(const Places& places, Recording run) {
  const auto mark = reinterpret_cast<Mark>(dlsym(RTLD_DEFAULT, "veyrmoor_powercut_mark"));
  if (mark == nullptr) return 3;
  if (chdir(places.Launcher().c_str()) != 0) return 3;
  if (run == Recording::Recovery) {
    mark("recovery");
    const RecoveryResult result = RecoverInstallation(places.ClientPath());
    mark("done");
    return result.outcome == RecoveryResult::Outcome::Recovered ? 0 : 1;
  }
  const bool failing = run == Recording::Failing;
  const Lines lines = RunInstall(places, [&](const platform::Notification& notification) {
    if (notification.number == WM_INSTALL_PROGRESS && notification.wParam == 0) {
      mark(("script line " + std::to_string(notification.lParam)).c_str());
    }
  });
  if (failing) return !lines.empty() && lines.back().rfind("error 3: ", 0) == 0 ? 0 : 1;
  if (lines.empty() || lines.back() != "done") return 1;
  mark("storing the version");
  SaveVersion(kNewVersion);
  mark("done");
  return 0;
}

// Runs the install in a process of its own, killed (it ends on the spot, as a kill would end
// it) when the script line kKilledAtLine begins.
void KillInstall(const Places& places) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(places.Launcher().c_str()) != 0) _exit(3);
    RunInstall(places, [](const platform::Notification& notification) {
      if (notification.number == WM_INSTALL_PROGRESS && notification.wParam == 0 &&
          notification.lParam == kKilledAtLine) {
        _exit(0);
      }
    });
    _exit(1);  // it ran to its end
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the install to kill was not killed: status " +
                             std::to_string(status));
  }
}

// Runs RecordedRun in a new process with the recorder preloaded; returns the log.
std::vector<powercut::Event> RecordRun(const Places& places, const fs::path& log, Recording run) {
  fs::remove(log);
  const pid_t child = fork();
  if (child == 0) {
    setenv("LD_PRELOAD", VEYRMOOR_POWERCUT_SHIM, 1);
    setenv("VEYRMOOR_POWERCUT_LOG", log.c_str(), 1);
    setenv("VEYRMOOR_POWERCUT_ROOT", places.root.c_str(), 1);
    setenv("VEYRMOOR_REGISTRY", places.Registry().c_str(), 1);
    const char* argv[] = {"powercut_storm_test", "--record", places.root.c_str(),
                          kRunNames[static_cast<int>(run)], nullptr};
    execv("/proc/self/exe", const_cast<char* const*>(argv));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the recorded run failed: status " + std::to_string(status));
  }
  return powercut::ReadLog(log);
}

enum class Side { Before, After, Neither };

Side ArchiveSide(const Expected::Archive& archive) {
  std::error_code error;
  if (!archive.bytesBefore && !fs::exists(archive.path, error)) return Side::Before;
  bool before = archive.bytesBefore.has_value();
  bool after = true;
  std::set<std::string> names;
  for (const auto& [name, bytes] : archive.before) names.insert(name);
  for (const auto& [name, bytes] : archive.after) names.insert(name);
  for (const std::string& name : names) {
    const std::optional<std::string> bytes = ReadMpqFile(archive.path, name);
    const auto old = archive.before.find(name);
    const auto now = archive.after.find(name);
    before = before && (old == archive.before.end() ? !bytes : bytes == old->second);
    after = after && (now == archive.after.end() ? !bytes : bytes == now->second);
  }
  // Put back means put back whole: the listfile and the tables too, byte for byte.
  if (before && ReadFileBytes(archive.path) != archive.bytesBefore) before = false;
  return before ? Side::Before : after ? Side::After : Side::Neither;
}

Side LooseSide(const Expected::Loose& loose) {
  std::error_code error;
  if (!fs::exists(loose.path, error)) return loose.before ? Side::Neither : Side::Before;
  const std::string bytes = ReadFileBytes(loose.path);
  if (bytes == loose.after) return Side::After;
  return loose.before && bytes == *loose.before ? Side::Before : Side::Neither;
}

// Names left in the client and launcher folders that only an unfinished install leaves.
std::vector<std::string> Leftovers(const Places& places) {
  std::vector<std::string> found;
  for (const fs::path& folder : {places.Client(), places.Launcher()}) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".tmp-") != std::string::npos ||
          name.find(".compacting") != std::string::npos ||
          name.find(".undo") != std::string::npos || name == kTargetFolderRecordName ||
          name.find(kSetAsideExtension) != std::string::npos) {
        found.push_back(entry.path().string());
      }
    }
  }
  return found;
}

// Everything the state must show after recovery; empty when it does.
std::string CheckRecovered(const Places& places, const Expected& expected, bool& allNew) {
  std::string problems;
  allNew = true;
  for (const Expected::Archive& archive : expected.archives) {
    const Side side = ArchiveSide(archive);
    if (side == Side::Neither) problems += archive.path.filename().string() + " is neither; ";
    allNew = allNew && side == Side::After;
  }
  for (const Expected::Loose& loose : expected.loose) {
    const Side side = LooseSide(loose);
    if (side == Side::Neither) problems += loose.path.filename().string() + " is neither; ";
    allNew = allNew && side == Side::After;
  }
  std::string version;
  try {
    platform::Registry values(platform::RegistryRoot::LocalMachine);
    const bool keyThere = values.OpenKey(kValuesKey, false);
    for (const auto& [name, value] : expected.values) {
      const std::optional<platform::RegistryValue> stored =
          keyThere ? values.QueryValue(name) : std::nullopt;
      if (stored && !(stored->type == value.type && stored->data == value.data)) {
        problems += "the value " + name + " is neither; ";
      }
      allNew = allNew && stored.has_value();
    }
    platform::Registry settings(platform::RegistryRoot::CurrentUser);
    if (!settings.OpenKey(kSettingsKey, false)) {
      problems += "the settings key is gone; ";
    } else {
      version = settings.ReadString("version");
    }
  } catch (const std::exception& error) {
    problems += std::string("the registry store does not read: ") + error.what() + "; ";
  }
  if (version != kOldVersion && version != kNewVersion) {
    problems += "the stored version is '" + version + "'; ";
  }
  if (version == kNewVersion && !allNew) problems += "the new version is stored over old files; ";
  for (const std::string& left : Leftovers(places)) problems += "left: " + left + "; ";
  return problems;
}

// Recovery, the checks, a second recovery, the next press. Empty when all hold.
std::string CheckState(const Places& places, const Expected& expected, const Tree& state) {
  powercut::LayOut(places.root, state);
  CurrentFolder launcher(places.Launcher());
  const RecoveryResult recovery = RecoverInstallation(places.ClientPath());
  if (recovery.outcome == RecoveryResult::Outcome::Failed) {
    return "recovery failed: " + recovery.error;
  }
  if (!recovery.setAside.empty()) return "recovery set aside: " + recovery.setAside[0];
  bool allNew = false;
  std::string problems = CheckRecovered(places, expected, allNew);
  if (!problems.empty()) return "after recovery: " + problems;

  const Tree recovered = powercut::ReadTree(places.root);
  const RecoveryResult again = RecoverInstallation(places.ClientPath());
  if (again.outcome != RecoveryResult::Outcome::NothingToDo ||
      !(powercut::ReadTree(places.root) == recovered)) {
    return "a second recovery changed something";
  }

  {
    platform::Registry settings(platform::RegistryRoot::CurrentUser);
    settings.OpenKey(kSettingsKey, false);
    if (settings.ReadString("version") == kNewVersion) return {};  // nothing more to install
  }
  if (expected.goodPatch) WriteFileBytes(PatchFile(places), *expected.goodPatch);
  const Lines lines = RunInstall(places, {});
  if (lines.empty() || lines.back() != "done") {
    return "the next install ended with '" + (lines.empty() ? "" : lines.back()) + "'";
  }
  SaveVersion(kNewVersion);
  problems = CheckRecovered(places, expected, allNew);
  if (!problems.empty() || !allNew) return "after the next install: " + problems + " not all new";
  return {};
}

std::uint64_t Setting(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

std::size_t HashOf(const Tree& tree) {
  std::size_t hash = 0;
  const auto mix = [&](const std::string& text) {
    hash = hash * 1000003 ^ std::hash<std::string>{}(text);
  };
  for (const std::string& folder : tree.folders) mix(folder);
  for (const auto& [path, bytes] : tree.files) {
    mix(path);
    mix(bytes);
  }
  return hash;
}

fs::path PowerCutRoot(const std::string& name) {
  // Flushes cost nothing in memory; the model, not the disk below, decides what a cut keeps.
  std::error_code error;
  const fs::path base = fs::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0
                            ? fs::path("/dev/shm")
                            : fs::temp_directory_path();
  return base / ("veyrmoor-powercut-" + std::to_string(getpid()) + "-" + name);
}

// One install recorded: the client before it (laid out at places), and the record.
struct Recorded {
  Places places;
  ScopedEnvironment registry;
  Expected expected;
  Tree start;
  std::vector<powercut::Event> events;

  Recorded(const std::string& name, int formatVersion, Recording run)
      : places{PowerCutRoot(name)}, registry("VEYRMOOR_REGISTRY", places.Registry().string()) {
    expected = MakeClient(places, formatVersion, run == Recording::Failing);
    if (run == Recording::Recovery) KillInstall(places);
    start = powercut::ReadTree(places.root);
    const fs::path log = places.root.string() + ".log";
    events = RecordRun(places, log, run);
    fs::remove(log);
  }
  ~Recorded() {
    std::error_code ignored;
    fs::remove_all(places.root, ignored);
  }
};

// The archives' format version; what is recorded; the order in which name changes reach the
// disk.
class PowerCut : public ::testing::TestWithParam<std::tuple<int, Recording, powercut::Names>> {};

TEST_P(PowerCut, EveryStateACutCanLeaveRecoversToTheOldOrTheNewClient) {
  // Named one by one: a lambda below uses them, which a structured binding cannot give it.
  const int formatVersion = std::get<0>(GetParam());
  const Recording run = std::get<1>(GetParam());
  const powercut::Names order = std::get<2>(GetParam());
  const bool ordered = order == powercut::Names::Ordered;
  const std::string runName = kRunNames[static_cast<int>(run)];
  const std::string name = "format " + std::to_string(formatVersion) + ", " + runName +
                           (ordered ? ", ext4" : ", names in any order");
  const Recorded recorded(
      std::to_string(formatVersion) + "-" + runName + (ordered ? "-ext4" : "-unordered"),
      formatVersion, run);
  const Places& places = recorded.places;
  const Expected& expected = recorded.expected;
  const Tree& start = recorded.start;
  const std::vector<powercut::Event>& events = recorded.events;
  ASSERT_FALSE(events.empty());

  // The record itself must end in the new client (or, failing or recovering, in the old one
  // with the files written before the archive), or the states say nothing.
  bool allNew = false;
  {
    CurrentFolder launcher(places.Launcher());
    ASSERT_EQ(CheckRecovered(places, expected, allNew), "");
    ASSERT_EQ(allNew, run == Recording::Whole);
  }

  // The moments where a cut can lose something: the sample goes there (elsewhere the least and
  // the most a cut can keep are one and the same state). VEYRMOOR_POWERCUT_PRINT=1 lists the
  // record.
  std::vector<std::size_t> unsettled;
  {
    CrashModel scan(start, events, order);
    for (std::size_t cut = 0; cut < scan.EventCount(); ++cut) {
      scan.AdvanceTo(cut);
      if (scan.Unsettled()) unsettled.push_back(cut);
      if (Setting("VEYRMOOR_POWERCUT_PRINT", 0) != 0) {
        std::printf("%s\n", scan.Describe(cut).c_str());
      }
    }
  }
  ASSERT_FALSE(unsettled.empty());

  const std::uint64_t seed = Setting("VEYRMOOR_POWERCUT_SEED", 20261217);
  const std::uint64_t wanted = Setting("VEYRMOOR_POWERCUT_STATES", 700);
  std::mt19937_64 random(seed + static_cast<std::uint64_t>(formatVersion) * 8 +
                         static_cast<std::uint64_t>(run) * 2 + ordered);
  const auto begin = std::chrono::steady_clock::now();
  std::unordered_set<std::size_t> seen;  // identical states are checked once
  std::uint64_t checked = 0;
  std::uint64_t sampled = 0;
  int failed = 0;
  // Checks the states of the choices, in the order of their events (the model only goes
  // forwards); the sample stops once it has checked `wanted` states of its own.
  const auto check = [&](const std::multimap<std::size_t, CrashChoice>& choices, bool sample) {
    CrashModel model(start, events, order);
    for (const auto& [cut, choice] : choices) {
      if (sample && sampled >= wanted) return;
      model.AdvanceTo(cut);
      CrashChoice resolved = choice;
      // The sample spreads the kept name changes over what this cut allows.
      if (choice.defaultBlocks == Blocks::Random && !ordered) {
        resolved.names = 1;  // each on its own
      } else if (choice.defaultBlocks == Blocks::Random) {
        const std::size_t span = model.NamesMade() - model.NamesKept() + 1;
        resolved.names = model.NamesKept() + choice.names % span;
      }
      const Tree state = model.State(resolved);
      if (!seen.insert(HashOf(state)).second) continue;
      ++checked;
      if (sample) ++sampled;
      const std::string problem = CheckState(places, expected, state);
      if (problem.empty()) continue;
      if (++failed > 5) continue;
      ADD_FAILURE() << name << ", seed " << seed << ": a cut after " << model.Describe(cut) << " ("
                    << model.LastMark() << "), keeping " << resolved.names << " of "
                    << model.NamesMade() << " name changes (sure: " << model.NamesKept()
                    << "), blocks "
                    << (choice.defaultBlocks == Blocks::Old ? "as flushed"
                        : choice.defaultBlocks == Blocks::New
                            ? "as written"
                            : "mixed, seed " + std::to_string(choice.seed))
                    << ": " << problem;
    }
  };

  // At every event, the least and the most a cut there can keep.
  std::multimap<std::size_t, CrashChoice> extremes;
  for (std::size_t cut = 0; cut < events.size(); ++cut) {
    extremes.insert({cut, {cut, 0, Blocks::Old, 0}});
    extremes.insert({cut, {cut, SIZE_MAX, Blocks::New, 0}});
  }
  check(extremes, false);
  // Then the sample, in rounds until it has found enough states not seen yet (or the record
  // has no more to give).
  for (int round = 0; round < 20 && sampled < wanted; ++round) {
    std::multimap<std::size_t, CrashChoice> choices;
    for (std::uint64_t i = 0; i < 2 * (wanted - sampled); ++i) {
      const std::size_t cut = unsettled[random() % unsettled.size()];
      choices.insert({cut, {cut, static_cast<std::size_t>(random()), Blocks::Random, random()}});
    }
    check(choices, true);
  }
  std::printf(
      "%s: %zu events, a cut can lose something after %zu of them; %llu distinct states "
      "checked (%llu of them sampled) in %.1f s, %d failed (seed %llu)\n",
      name.c_str(), events.size(), unsettled.size(), static_cast<unsigned long long>(checked),
      static_cast<unsigned long long>(sampled),
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), failed,
      static_cast<unsigned long long>(seed));
  EXPECT_EQ(failed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Installs, PowerCut,
    ::testing::Values(std::tuple(1, Recording::Whole, powercut::Names::Ordered),
                      std::tuple(1, Recording::Failing, powercut::Names::Ordered),
                      std::tuple(1, Recording::Recovery, powercut::Names::Ordered),
                      std::tuple(2, Recording::Whole, powercut::Names::Ordered),
                      std::tuple(2, Recording::Failing, powercut::Names::Ordered),
                      std::tuple(1, Recording::Whole, powercut::Names::Unordered),
                      std::tuple(1, Recording::Failing, powercut::Names::Unordered),
                      std::tuple(1, Recording::Recovery, powercut::Names::Unordered)));

}  // namespace

namespace {

// The smallest states that showed a fault once, each at the moment it is found by: the least a
// cut there keeps of the names (in any order, as POSIX alone promises), the bytes as said.
TEST(PowerCut, StatesThatOnceLostSomethingRecover) {
  using powercut::Event;
  using powercut::Op;
  struct Case {
    std::string what;
    // The cut comes after the first event for which this is true, in record order.
    std::function<bool(const Event&)> cutAfter;
    Blocks blocks;
  };
  const auto ends = [](const std::string& path, const std::string& tail) {
    return path.size() >= tail.size() &&
           path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
  };
  const std::vector<Case> cases = {
      // The record folder was made and never flushed into the client folder: its name, and
      // the undo record in it, could be lost while the archive's old tables were already
      // overwritten.
      {"the first write to the archive, the record folder new",
       [&, archive = std::set<int>()](const Event& event) mutable {
         if (event.op == Op::Open && ends(event.first, "/Data/common.mpq"))
           archive.insert(event.fd);
         if (event.op == Op::Close) archive.erase(event.fd);
         return event.op == Op::Write && archive.count(event.fd) != 0;
       },
       Blocks::New},
      // The compaction's folder was removed, then the record that names it, with only the
      // record's removal flushed: the folder came back with nothing left to remove it.
      {"the compaction's record removed",
       [&, compacted = false](const Event& event) mutable {
         if (event.op == Op::RemoveFolder && ends(event.first, ".compacting")) compacted = true;
         return compacted && event.op == Op::Unlink && ends(event.first, ".undo");
       },
       Blocks::Old},
      // A "[file]" target written into a new folder whose name was never flushed: the version
      // stored after the install said new while the file was gone.
      {"the new version stored, a target in a new folder",
       [](const Event& event) { return event.op == Op::Mark && event.first == "done"; },
       Blocks::Old},
  };
  const Recorded recorded("regressions", 1, Recording::Whole);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t cut = 0;
    while (cut < recorded.events.size() && !c.cutAfter(recorded.events[cut])) ++cut;
    ASSERT_LT(cut, recorded.events.size());
    CrashModel model(recorded.start, recorded.events, powercut::Names::Unordered);
    model.AdvanceTo(cut);
    if (getenv("PCDBG")) {
      const Tree t = model.State({cut, 0, c.blocks, 0});
      std::printf("cut %s\n", model.Describe(cut).c_str());
      for (auto& f : t.folders) std::printf("D %s\n", f.c_str());
      for (auto& [f, b] : t.files) std::printf("F %s %zu\n", f.c_str(), b.size());
    }
    EXPECT_EQ(CheckState(recorded.places, recorded.expected, model.State({cut, 0, c.blocks, 0})),
              "")
        << "a cut after " << model.Describe(cut);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--record") {
    for (const Recording run : {Recording::Whole, Recording::Failing, Recording::Recovery}) {
      if (argv[3] == std::string(kRunNames[static_cast<int>(run)])) {
        return RecordedRun(Places{argv[2]}, run);
      }
    }
    return 2;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
