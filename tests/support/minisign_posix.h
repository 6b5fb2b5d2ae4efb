#pragma once
// Keys and signatures made with the real minisign tool, as an operator makes them, so the
// launcher's verifier is tested against the signer players' files really come from.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/shell_command_posix.h"
#include "support/temp_dir.h"

struct MinisignKeys {
  std::filesystem::path publicFile;
  std::filesystem::path secretFile;
};

// A key pair in folder: name.pub and name.key. With a password the secret key is encrypted
// and every signing reads the password from standard input.
inline MinisignKeys MakeMinisignKeys(const std::filesystem::path& folder, const std::string& name,
                                     const std::string& password = {}) {
  const MinisignKeys keys{folder / (name + ".pub"), folder / (name + ".key")};
  const std::string files = "-p " + Quote(keys.publicFile) + " -s " + Quote(keys.secretFile);
  const ToolRun made = password.empty() ? RunCommand("minisign -G -W " + files)
                                        : RunCommand("printf '%s\\n%s\\n' '" + password + "' '" +
                                                     password + "' | minisign -G " + files);
  if (made.status != 0) {
    throw std::runtime_error("minisign -G failed (the tool comes with scripts/install-deps): " +
                             made.output);
  }
  return keys;
}

// Signs file beside itself (file.minisig). No trustedComment keeps minisign's default
// ("timestamp:<now>\tfile:<name>\thashed"); legacy makes the unhashed "Ed" form.
inline void MinisignFile(const std::filesystem::path& secretKey, const std::filesystem::path& file,
                         const std::optional<std::string>& trustedComment = std::nullopt,
                         bool legacy = false) {
  std::filesystem::remove(std::filesystem::path(file) += ".minisig");
  std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                        Quote(secretKey) + " -m " + Quote(file);
  if (trustedComment) command += " -t " + Quote(*trustedComment);
  const ToolRun signed_ = RunCommand(command + " </dev/null");
  if (signed_.status != 0) throw std::runtime_error("minisign -S failed: " + signed_.output);
}

// The .minisig these bytes get when saved as `name` in folder and signed there.
inline std::string MinisignBytes(std::string_view bytes, const MinisignKeys& keys,
                                 const std::filesystem::path& folder, const std::string& name,
                                 const std::optional<std::string>& trustedComment = std::nullopt,
                                 bool legacy = false) {
  const std::filesystem::path file = folder / name;
  WriteFileBytes(file, bytes);
  MinisignFile(keys.secretFile, file, trustedComment, legacy);
  return ReadFileBytes(std::filesystem::path(file) += ".minisig");
}
