/*
 * Builds, signs and publishes a changed update site through a scratch folder of hard links inside
 * the site folder itself. Linked names share their data with the published files, so a staged file
 * has to be replaced through WriteNewFile rather than edited in place. PublishStaged then renames
 * staged files onto the site and keeps the old ones as extra links in the same scratch folder, so
 * the StagedSite must outlive that call. Failures detected here are thrown as SiteStepError, while
 * file system calls made without an error code throw their own exceptions.
 */
#include "tools/site_staging.h"

#include <ostream>

#include "platform/files/atomic_file.h"
#include "platform/text/code_page.h"
#include "tools/read_file.h"
#include "tools/run_program.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

// Links every regular file of `from` into `to`, copying where the disk has no hard links.
void LinkFiles(const fs::path& from, const fs::path& to, const fs::path& skip) {
  for (const auto& entry : fs::directory_iterator(from)) {
    // Subfolders are not entered, which is why the constructor links files/ with a call of its
    // own.
    if (!entry.is_regular_file() || entry.path() == skip) continue;
    const fs::path copy = to / entry.path().filename();
    std::error_code error;
    fs::create_hard_link(entry.path(), copy, error);
    if (error) fs::copy_file(entry.path(), copy);
  }
}

}  // namespace

void CheckVersionText(const std::string& version) {
  if (version.empty()) throw SiteStepError("the version is empty");
  for (char c : version) {
    bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                   c == '.' || c == '_' || c == '-' || c == '+';
    if (!allowed) {
      throw SiteStepError("the version \"" + version +
                          "\" may hold only letters, digits and . _ - + (it names the site's "
                          "files)");
    }
  }
  if (platform::SameNameIgnoringCase(version, "server") ||
      platform::SameNameIgnoringCase(version, "version")) {
    throw SiteStepError("\"" + version + "\" is a name info.txt uses for itself");
  }
}

platform::PublicKey ReadSigningKeys(const fs::path& secretKey,
                                    const std::optional<fs::path>& publicKey) {
  if (!fs::is_regular_file(secretKey)) {
    throw SiteStepError("the secret key " + secretKey.string() + " is not a file");
  }
  // Without a given public key, only the last extension is swapped: site.key leads to site.pub.
  const fs::path publicKeyFile = publicKey.value_or(fs::path(secretKey).replace_extension(".pub"));
  std::optional<std::string> publicKeyText = ReadWholeFile(publicKeyFile);
  if (!publicKeyText) {
    throw SiteStepError("cannot read the public key " + publicKeyFile.string() +
                        " (name it with --public-key)");
  }
  return platform::ParsePublicKey(*publicKeyText);
}

StagedSite::StagedSite(const fs::path& site, const std::string& name) : path_(site / name) {
  std::error_code ignored;
  fs::remove_all(path_, ignored);  // what an interrupted command left
  fs::create_directory(path_);
  LinkFiles(site, path_, path_);
  if (fs::is_directory(site / "files")) {
    fs::create_directory(path_ / "files");
    LinkFiles(site / "files", path_ / "files", {});
  }
}

StagedSite::~StagedSite() {
  std::error_code ignored;
  // The error code overload keeps a failed removal from throwing out of the destructor. Removing a
  // hard link here leaves the published file's data intact, since the site's own name still refers
  // to it.
  fs::remove_all(path_, ignored);
}

void WriteNewFile(const fs::path& file, const std::string& bytes) {
  std::error_code ignored;
  // Dropping the staged name first detaches it from the inode it may share with the live site.
  fs::remove(file, ignored);
  platform::ReplaceFile(file, bytes);
}

void SignWithMinisign(const std::string& minisign, const fs::path& secretKey,
                      const std::optional<std::string>& password, const fs::path& file,
                      std::ostream& err) {
  err << "signing " << file.filename().string() << " with " << secretKey.string() << "\n";
  // The newline ends the password line; without a password the input is empty.
  int status = RunProgram({minisign, "-S", "-s", secretKey.string(), "-m", file.string()},
                          password ? *password + "\n" : std::string());
  if (status != 0) {
    throw SiteStepError("minisign could not sign " + file.filename().string() + " (exit status " +
                        std::to_string(status) + ")");
  }
}

bool StopsPublication(const Problems& problems, bool strict) {
  for (const Problem& problem : problems) {
    if (problem.severity == Severity::Error) return true;
    if (strict && problem.severity == Severity::Warning) return true;
  }
  return false;
}

void PublishStaged(const StagedSite& staged, const fs::path& site,
                   const std::vector<std::string>& names, std::ostream& err) {
  // With names {"patch_2.mpq"} the order is patch_2.mpq, info.txt.minisig, info.txt, so whoever
  // reads the new info.txt finds the listed files already in place.
  std::vector<std::string> order = names;
  order.push_back("info.txt.minisig");
  order.push_back("info.txt");
  std::vector<std::string> moved;
  std::vector<std::pair<std::string, fs::path>> replaced;  // name, the old file kept aside
  std::vector<fs::path> createdFolders;
  try {
    for (const std::string& name : order) {
      const fs::path target = site / name;
      if (!fs::exists(target.parent_path())) {
        fs::create_directory(target.parent_path());
        createdFolders.push_back(target.parent_path());
      }
      if (fs::exists(target)) {
        // The count of files kept so far makes each name unique: previous-0, previous-1 and so on.
        const fs::path previous = staged / ("previous-" + std::to_string(replaced.size()));
        // A second link keeps the old data reachable while the target name stays present until the
        // rename replaces it.
        fs::create_hard_link(target, previous);
        replaced.push_back({name, previous});
      }
      fs::rename(staged / name, target);
      moved.push_back(name);
    }
  } catch (const std::exception& error) {
    std::error_code ignored;
    // Undoing runs in this order because new files must go before old ones return under the same
    // names, and a created folder can be removed only once empty. If the rename itself failed, the
    // name is in replaced but not in moved; both names are then still links to one file, and
    // renaming one onto the other leaves the target unchanged.
    for (const std::string& name : moved) fs::remove(site / name, ignored);
    for (const auto& [name, previous] : replaced) fs::rename(previous, site / name, ignored);
    for (const fs::path& folder : createdFolders) fs::remove(folder, ignored);
    err << "veyrmoor-patch: publishing failed, the site is as it was: " << error.what() << "\n";
    throw SiteStepError("publishing failed");
  }
}

}  // namespace tools
