#pragma once
// The password of an operator's minisign secret key, asked once per command and handed to
// every minisign run on its standard input, so that a release signs all its files after one
// question, and scripts and CI jobs can sign without a terminal. It is never written anywhere
// but into that pipe.
#include <filesystem>
#include <optional>
#include <string>

namespace tools {

// Where the password comes from: the operator's terminal (the default), the first line of a
// file, or an environment variable.
struct PasswordSource {
  std::optional<std::filesystem::path> file;
  std::optional<std::string> environmentVariable;
};

// True unless the key's second line says the key is stored without a password (minisign -W).
bool SecretKeyHasPassword(const std::filesystem::path& secretKey);

// The password for secretKey, read once from `source`; nullopt for a key without one. Throws
// SiteStepError when the key cannot be read, the file or variable is missing, or a password is
// needed and there is no terminal to ask.
std::optional<std::string> ReadSigningPassword(const std::filesystem::path& secretKey,
                                               const PasswordSource& source);

}  // namespace tools
