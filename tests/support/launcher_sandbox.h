#pragma once
// One launcher installation for a window test: the current directory is a fresh folder with
// the demo skin in Pictures\ and an empty patches\, the registry is a store of its own, the
// update host points at the test's server, and the client's base folder is a real folder.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/registry/registry.h"
#include "support/temp_dir.h"
#include "update/settings/settings.h"

class LauncherSandbox {
 public:
  explicit LauncherSandbox(const std::string& updateHost)
      : host_("VEYRMOOR_UPDATE_HOST", updateHost), inFolder_(folder_.Path()) {
    std::filesystem::create_directory("patches");
    std::filesystem::create_directory("Pictures");
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(VEYRMOOR_SOURCE_DIR) / "demo" / "skin")) {
      if (entry.path().extension() == ".png") {
        std::filesystem::copy_file(entry.path(),
                                   std::filesystem::path("Pictures") / entry.path().filename());
      }
    }
    std::filesystem::create_directories(ClientFolder() / "Veyrmoor Client");
  }
  LauncherSandbox(const LauncherSandbox&) = delete;
  LauncherSandbox& operator=(const LauncherSandbox&) = delete;

  const std::filesystem::path& Folder() const { return folder_.Path(); }
  std::filesystem::path ClientFolder() const { return folder_ / "client"; }
  std::filesystem::path RealmList() const {
    return ClientFolder() / "Veyrmoor Client" / "realmlist.wtf";
  }
  const TempRegistry& Registry() const { return registry_; }

  // The settings the client's installer leaves behind.
  void InstallSettings(const std::string& version) const {
    SetSetting("version", version);
    SetSetting("clientpath", ClientFolder().string());
  }
  void SetSetting(const std::string& name, const std::string& text) const {
    platform::Registry registry(platform::RegistryRoot::CurrentUser);
    registry.OpenKey(update::kSettingsKey, true);
    registry.WriteString(name, text);
  }
  void SetNumberSetting(const std::string& name, std::uint32_t number) const {
    platform::Registry registry(platform::RegistryRoot::CurrentUser);
    registry.OpenKey(update::kSettingsKey, true);
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
        static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
    registry.WriteValue(name, platform::kRegDword, bytes);
  }
  std::string StoredVersion() const {
    platform::Registry registry(platform::RegistryRoot::CurrentUser);
    registry.OpenKey(update::kSettingsKey, false);
    return registry.ReadString("version");
  }

 private:
  TempDir folder_;
  TempRegistry registry_;
  ScopedEnvironment host_;
  CurrentFolder inFolder_;
};
