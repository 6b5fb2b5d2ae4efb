#pragma once
// One install worker's world for a test: a launcher folder that is the current folder (with
// patches\ in it), a client folder, a registry store of its own, "," as the decimal separator,
// and a recording window that turns each notification into a line of text.
#include <atomic>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/window/notifications.h"
#include "support/mpq_fixture_storm.h"
#include "support/recording_target.h"
#include "support/temp_dir.h"

class InstallWorld {
 public:
  static constexpr char kNextVersion[] = "0.84.0";
  static constexpr char kPatchFile[] = "patches\\patch_0_84_0.mpq";

  InstallWorld();
  ~InstallWorld();

  const std::filesystem::path& Root() const { return root_.Path(); }
  std::filesystem::path LauncherFolder() const { return root_ / "launcher"; }
  std::filesystem::path PatchPath() const { return LauncherFolder() / "patches/patch_0_84_0.mpq"; }
  // ClientPath as the launcher holds it; the scripts' "%client%" becomes this.
  const std::string& ClientPath() const { return clientPath_; }
  const std::filesystem::path& RegistryStore() const { return registry_.StorePath(); }
  // A path under the client folder, written as a script writes it after "%client%".
  std::filesystem::path InClient(std::string_view scriptTail) const;

  // Names in the client folder, without the launcher's own install records.
  std::vector<std::string> ClientFiles() const;
  // What the install records hold other than the lock: empty once every install is over.
  std::vector<std::string> InstallRecords() const;

  void MakePatch(std::string_view script, const std::vector<MpqFixtureFile>& files,
                 const MpqFixtureOptions& options = {});

  // Runs the worker on this thread. onSend sees every notification as it is sent and may
  // set the stop flag or change the world.
  using OnSend = std::function<void(const platform::Notification&, std::atomic<bool>& stop)>;
  std::vector<std::string> Run(OnSend onSend = {});

  // A value of the registry store under HKEY_LOCAL_MACHINE; nullopt when key or value is missing.
  std::optional<platform::RegistryValue> Value(std::string_view key, std::string_view name);
  bool KeyExists(std::string_view key);

 private:
  TempDir root_;
  TempRegistry registry_;
  std::string clientPath_;
  std::optional<CurrentFolder> currentFolder_;
};

// What a run over a script of lineCount lines sends before its first line: "position 0",
// "maximum <lineCount - 1>".
std::vector<std::string> RunStart(int lineCount);
// "position first" ... "position last".
std::vector<std::string> Positions(int first, int last);
// The lists one after the other.
std::vector<std::string> Sequence(std::initializer_list<std::vector<std::string>> parts);

std::vector<std::uint8_t> BytesOf(std::string_view text);
