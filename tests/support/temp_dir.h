#pragma once
// Temporary folders and files for tests: a folder of its own under the system's temporary
// folder, removed with everything in it; the current folder and environment variables set for
// one test; whole-file reads and writes; bytes that look like noise.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The path as the launcher takes paths as text (a client folder in the settings, a path handed to
// its functions): on Windows in the ANSI code page, as the system's A functions and MSVC's
// path.string() give it; MinGW's path.string() is UTF-8 instead, which names another folder
// once a name is not ASCII. Elsewhere the path's own bytes.
std::string LauncherPathText(const std::filesystem::path& path);

class TempDir {
 public:
  TempDir();  // creates the folder; throws std::runtime_error when it cannot
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Makes folder (created with its parents when missing) the current folder for the lifetime of
// the object. The previous one comes back also when a test throws, so no later test runs in a
// folder that was removed under it.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::filesystem::path& folder);
  ~CurrentFolder();
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// Sets (or with nullopt removes) an environment variable and restores it on destruction.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// The file's bytes; throws std::runtime_error when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& file);
// Creates or truncates the file with exactly these bytes; throws when it cannot.
void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes);
// size bytes of noise, the same for the same seed: a body that no compression shrinks and that
// crosses every reader's chunks at odd places.
std::string RandomBytes(std::size_t size, unsigned seed = 7);
// Names of the entries of a folder, sorted.
std::vector<std::string> FileNamesIn(const std::filesystem::path& folder);
// Every file below a folder (relative path) with its bytes, folders as "(folder)": two
// snapshots compare equal when nothing below the folder changed.
std::map<std::string, std::string> FolderSnapshot(const std::filesystem::path& folder);

// A registry of its own for one test: VEYRMOOR_REGISTRY points at "registry.reg" in a fresh
// temporary folder (the file itself does not exist until something is written).
class TempRegistry {
 public:
  TempRegistry();
  const std::filesystem::path& StorePath() const { return store_; }
  std::string Text() const { return ReadFileBytes(store_); }
  void SetText(std::string_view text) const { WriteFileBytes(store_, text); }
  // From now on every write fails while reads go on: tests run as root, whom permissions do
  // not stop, so a folder takes the place of the store's lock file.
  void BlockWrites() const;

 private:
  TempDir folder_;
  std::filesystem::path store_;
  ScopedEnvironment environment_;
};
