/*
 * Gives a test an install worker to run and turns what it leaves behind into values that can be
 * compared. The constructor and destructor bracket process-wide state, so two worlds must not
 * overlap in one process. MakePatch comes before Run, which drives the worker to its end, and the
 * functions at the end build the expected lists for Run's result.
 */
#include "support/install_world_storm.h"

#include "platform/text/locale.h"
#include "support/recording_target.h"
#include "update/install/install_thread.h"
#include "update/install/installation_recovery.h"
#include "update/workers/worker_notifications.h"

using namespace update;

InstallWorld::InstallWorld() : clientPath_((root_ / "Games").string()) {
  std::filesystem::create_directories(root_ / "Games");
  currentFolder_.emplace(LauncherFolder());
  platform::SetUserNumberFormat({",", "\xC2\xA0"});
}

InstallWorld::~InstallWorld() {
  platform::ResetUserNumberFormat();
  // Ends the folder change while root_ still exists, since members are destroyed only after this
  // body.
  currentFolder_.reset();
}

// Joins as plain text, so the tail must bring its own leading separator: "\Data\a.mpq" becomes
// "<client>/Data/a.mpq".
std::filesystem::path InstallWorld::InClient(std::string_view scriptTail) const {
  std::string path = clientPath_ + std::string(scriptTail);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::vector<std::string> InstallWorld::ClientFiles() const {
  std::vector<std::string> names = FileNamesIn(clientPath_);
  std::erase(names, InstallRecordFolder(clientPath_).filename().string());
  return names;
}

// A missing folder gives the same empty list as one that holds just the lock.
std::vector<std::string> InstallWorld::InstallRecords() const {
  const std::filesystem::path folder = InstallRecordFolder(clientPath_);
  if (!std::filesystem::exists(folder)) return {};
  std::vector<std::string> names = FileNamesIn(folder);
  std::erase(names, "lock");
  return names;
}

void InstallWorld::MakePatch(std::string_view script, const std::vector<MpqFixtureFile>& files,
                             const MpqFixtureOptions& options) {
  std::filesystem::create_directories(PatchPath().parent_path());
  MakePatchArchive(PatchPath(), script, files, options);
}

std::vector<std::string> InstallWorld::Run(OnSend onSend) {
  std::atomic<bool> stop{false};
  RecordingTarget window([&](const platform::Notification& notification) {
    // Calling an empty std::function throws, and onSend is empty by default.
    if (onSend) onSend(notification, stop);
  });
  TInstallThread::Run({kNextVersion, clientPath_, std::nullopt, nullptr}, window, stop);
  return window.Lines();
}

std::optional<platform::RegistryValue> InstallWorld::Value(std::string_view key,
                                                           std::string_view name) {
  platform::Registry registry(platform::RegistryRoot::LocalMachine);
  if (!registry.OpenKey(key, false)) return std::nullopt;
  return registry.QueryValue(name);
}

bool InstallWorld::KeyExists(std::string_view key) {
  platform::Registry registry(platform::RegistryRoot::LocalMachine);
  return registry.KeyExists(key);
}

std::vector<std::string> Positions(int first, int last) {
  std::vector<std::string> positions;
  for (int i = first; i <= last; ++i) positions.push_back("position " + std::to_string(i));
  return positions;
}

// Positions count from 0, so 17 lines give "maximum 16".
std::vector<std::string> RunStart(int lineCount) {
  return {"position 0", "maximum " + std::to_string(lineCount - 1)};
}

// Sequence({RunStart(3), Positions(1, 2)}) gives position 0, maximum 2, position 1, position 2.
std::vector<std::string> Sequence(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<std::uint8_t> BytesOf(std::string_view text) { return {text.begin(), text.end()}; }
