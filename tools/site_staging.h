#pragma once
// What every command that publishes on an update site shares: the new state is built in a
// staging copy of the site beside it, signed there with minisign, checked, and only then moved
// onto the site, info.txt and its signature last. A command that stops on the way leaves the
// site as it was.
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/trust/signature.h"
#include "tools/patch_problems.h"

namespace tools {

// A step that stops the command; the site is left as it was.
class SiteStepError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The version names files on the site (patch_<tag>.mpq, client_<tag>.txt) and info.txt lines,
// so it is kept to what is safe in both. Throws SiteStepError.
void CheckVersionText(const std::string& version);

// The public key that checks what `secretKey` signs: `publicKey` when given, else the secret
// key's name with .pub. Throws SiteStepError when either cannot be read.
platform::PublicKey ReadSigningKeys(const std::filesystem::path& secretKey,
                                    const std::optional<std::filesystem::path>& publicKey);

// A copy of the site to change and check, beside it (so that renames stay on one disk): its
// top-level files and the contents under files/ are hard links, made in a moment and taking no
// room. Removed with everything in it when it goes.
class StagedSite {
 public:
  StagedSite(const std::filesystem::path& site, const std::string& name);
  ~StagedSite();
  StagedSite(const StagedSite&) = delete;
  StagedSite& operator=(const StagedSite&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A new directory entry with these bytes, never a write into the old one: the staged site
// shares its files with the published one.
void WriteNewFile(const std::filesystem::path& file, const std::string& bytes);

// Signs file beside itself (file.minisig) with minisign's default trusted comment, which
// carries the signing time and the file's name that launchers hold the signature to. The key's
// password (ReadSigningPassword, asked once per command) reaches minisign on its standard
// input; minisign never asks the terminal.
void SignWithMinisign(const std::string& minisign, const std::filesystem::path& secretKey,
                      const std::optional<std::string>& password, const std::filesystem::path& file,
                      std::ostream& err);

// True when a finding stops a publication (an error; a warning too when strict).
bool StopsPublication(const Problems& problems, bool strict);

// Moves `names` (paths relative to the site, "files/<sha256>" too) from the staged site onto
// the site, then info.txt.minisig and info.txt. A name already on the site is replaced; when a
// move fails, everything is put back as it was and SiteStepError is thrown.
void PublishStaged(const StagedSite& staged, const std::filesystem::path& site,
                   const std::vector<std::string>& names, std::ostream& err);

}  // namespace tools
