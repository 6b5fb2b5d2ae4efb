#include <ostream>
#include <stdexcept>
#include <vector>

#include "platform/files/atomic_file.h"
#include "tools/file_digest.h"
#include "tools/patch_build.h"
#include "tools/patch_check.h"
#include "tools/read_file.h"
#include "tools/run_program.h"
#include "tools/site_check.h"
#include "tools/site_release.h"
#include "update/site/server_info.h"
#include "update/site/site_address.h"

namespace fs = std::filesystem;

namespace {

// A step that stops the release; the site is left as it was.
class Stop : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// The version names the patch's file and the notes page, so it is kept to what is safe in a
// file name and in an info.txt line.
void CheckVersionText(const std::string& version) {
  if (version.empty()) throw Stop("the version is empty");
  for (char c : version) {
    bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                   c == '.' || c == '_' || c == '-' || c == '+';
    if (!allowed) {
      throw Stop("the version \"" + version +
                 "\" may hold only letters, digits and . _ - + (it names the patch's file)");
    }
  }
  if (Folded(version) == "server" || Folded(version) == "version") {
    throw Stop("\"" + version + "\" is a name info.txt uses for itself");
  }
}

struct InfoLine {
  std::size_t start = 0;   // of the line's text
  std::size_t length = 0;  // without its line end
};

// info.txt with one more step: "version" changed in place, the step and the new patch's size
// and hash appended; every other byte stays as it is.
std::string ExtendedInfo(const std::string& text, const std::string& previous,
                         const std::string& version, const std::string& patchName,
                         const FileDigest& digest) {
  if (text.find('\0') != std::string::npos) {
    throw Stop("info.txt holds a NUL byte: the launcher reads nothing after it");
  }
  std::vector<InfoLine> lines;
  std::string lineEnd;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = text.find_first_of("\r\n", i);
    if (end == std::string::npos) {
      lines.push_back({i, text.size() - i});
      break;
    }
    lines.push_back({i, end - i});
    std::size_t endLength = text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
    if (lineEnd.empty()) lineEnd = text.substr(end, endLength);
    i = end + endLength;
  }
  if (lineEnd.empty()) lineEnd = "\r\n";

  std::string extended = text;
  for (const InfoLine& line : lines) {
    std::string_view content(text.data() + line.start, line.length);
    std::size_t equals = content.find('=');
    if (equals != std::string_view::npos && Folded(content.substr(0, equals)) == "version") {
      extended.replace(line.start + equals + 1, line.length - equals - 1, version);
      break;
    }
  }
  if (!extended.empty() && extended.back() != '\n' && extended.back() != '\r') {
    extended += lineEnd;
  }
  extended += previous + "=" + version + lineEnd;
  extended += PatchSizeName(patchName) + "=" + std::to_string(digest.size) + lineEnd;
  extended += PatchSha256Name(patchName) + "=" + digest.sha256 + lineEnd;
  return extended;
}

std::string NotesPage(const std::string& version) {
  return "<!DOCTYPE html>\n"
         "<html lang=\"ru\">\n"
         "<head><meta charset=\"utf-8\"><title>Обновление " +
         version +
         "</title></head>\n"
         "<body>\n"
         "<h1>Что нового в версии " +
         version +
         "</h1>\n"
         "</body>\n"
         "</html>\n";
}

void WriteNewFile(const fs::path& file, const std::string& bytes) {
  // A new directory entry, never a write into the old one: the staged site shares its files
  // with the published one.
  std::error_code ignored;
  fs::remove(file, ignored);
  platform::ReplaceFile(file, bytes);
}

// A copy of the site to change and check, beside it (so that renames stay on one disk); its
// files are hard links, made in a moment and taking no room. Removed unless kept.
class StagedSite {
 public:
  StagedSite(const fs::path& site, const std::string& tag) : path_(site / (".release-" + tag)) {
    std::error_code ignored;
    fs::remove_all(path_, ignored);  // what an interrupted release left
    fs::create_directory(path_);
    for (const auto& entry : fs::directory_iterator(site)) {
      if (!entry.is_regular_file() || entry.path() == path_) continue;
      const fs::path copy = path_ / entry.path().filename();
      std::error_code error;
      fs::create_hard_link(entry.path(), copy, error);
      if (error) fs::copy_file(entry.path(), copy);
    }
  }
  ~StagedSite() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  StagedSite(const StagedSite&) = delete;
  StagedSite& operator=(const StagedSite&) = delete;
  const fs::path& Path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

void Sign(const ReleaseOptions& options, const fs::path& file, std::ostream& err) {
  err << "signing " << file.filename().string() << " with " << options.secretKey.string() << "\n";
  // minisign's default trusted comment carries the signing time and the file's name, which
  // launchers hold the signature to.
  int status =
      RunProgram({options.minisign, "-S", "-s", options.secretKey.string(), "-m", file.string()});
  if (status != 0) {
    throw Stop("minisign could not sign " + file.filename().string() + " (exit status " +
               std::to_string(status) + ")");
  }
}

bool Fails(const Problems& problems, bool strict) {
  for (const Problem& problem : problems) {
    if (problem.severity == Severity::Error) return true;
    if (strict && problem.severity == Severity::Warning) return true;
  }
  return false;
}

// Moves the staged files onto the site: the new files first, info.txt's signature and
// info.txt last. A failed move puts back what was moved already.
void Publish(const StagedSite& staged, const fs::path& site, const std::vector<std::string>& added,
             std::ostream& err) {
  std::vector<std::string> moved;
  std::vector<std::pair<std::string, fs::path>> replaced;  // name, the old file kept aside
  try {
    for (const std::string& name : added) {
      fs::rename(staged / name, site / name);
      moved.push_back(name);
    }
    for (const std::string name : {"info.txt.minisig", "info.txt"}) {
      if (fs::exists(site / name)) {
        fs::path previous = staged / ("previous-" + name);
        fs::create_hard_link(site / name, previous);
        replaced.push_back({name, previous});
      }
      fs::rename(staged / name, site / name);
    }
  } catch (const std::exception& error) {
    std::error_code ignored;
    for (const auto& [name, previous] : replaced) fs::rename(previous, site / name, ignored);
    for (const std::string& name : moved) fs::remove(site / name, ignored);
    err << "veyrmoor-patch: publishing failed, the site is as it was: " << error.what() << "\n";
    throw Stop("publishing failed");
  }
}

}  // namespace

int ReleaseVersion(const ReleaseOptions& options, std::ostream& out, std::ostream& err) {
  try {
    CheckVersionText(options.version);
    const fs::path& site = options.site;
    if (!fs::is_directory(site)) throw Stop(site.string() + " is not a folder");
    if (!fs::is_directory(options.patchFolder)) {
      throw Stop(options.patchFolder.string() + " is not a folder");
    }
    if (!fs::is_regular_file(options.secretKey)) {
      throw Stop("the secret key " + options.secretKey.string() + " is not a file");
    }
    fs::path publicKeyFile =
        options.publicKey.value_or(fs::path(options.secretKey).replace_extension(".pub"));
    std::optional<std::string> publicKeyText = ReadWholeFile(publicKeyFile);
    if (!publicKeyText) {
      throw Stop("cannot read the public key " + publicKeyFile.string() +
                 " (name it with --public-key)");
    }
    const platform::PublicKey publicKey = platform::ParsePublicKey(*publicKeyText);

    std::optional<std::string> info = ReadWholeFile(site / "info.txt");
    if (!info) throw Stop("cannot read " + (site / "info.txt").string());
    ServerInfoList list;
    list.Load(*info);
    const std::string previous = list.Value("version");
    const std::string& version = options.version;
    const std::string tag = VersionTagOf(version);
    const std::string patchName = "patch_" + tag + ".mpq";
    const std::string notesName = "update_" + tag + ".html";
    if (previous.empty()) throw Stop("info.txt has no \"version\" line to continue from");
    if (previous == version) throw Stop("info.txt already names " + version + " as the newest");
    for (const std::string& taken :
         {version, previous, PatchSizeName(patchName), PatchSha256Name(patchName)}) {
      if (!list.Value(taken).empty()) {
        throw Stop("info.txt already has a line \"" + taken + "=" + list.Value(taken) +
                   "\"; the step " + previous + " -> " + version + " would clash with it");
      }
    }
    for (const std::string& published : {patchName, patchName + ".minisig"}) {
      if (fs::exists(site / published)) {
        throw Stop(published +
                   " is already on the site; a published patch is never replaced, "
                   "players may hold it (release another version)");
      }
    }

    StagedSite staged(site, tag);
    err << "building " << patchName << " from " << options.patchFolder.string() << "\n";
    BuildOptions build;
    build.formatVersion = options.formatVersion;
    BuildArchive(options.patchFolder, staged / patchName, build, {});
    Problems patchProblems = CheckPatch(staged / patchName, patchName);
    // Its warnings come again with the site's findings; what stops the release is said now.
    if (Fails(patchProblems, options.strict)) {
      ReportProblems(patchProblems, options.strict, out);
      throw Stop("the patch has problems");
    }

    const FileDigest digest = DigestFile(staged / patchName);
    WriteNewFile(staged / "info.txt", ExtendedInfo(*info, previous, version, patchName, digest));
    std::vector<std::string> added = {patchName, patchName + ".minisig"};
    if (!fs::exists(site / notesName)) {
      WriteNewFile(staged / notesName, NotesPage(version));
      added.push_back(notesName);
      err << "wrote " << notesName << " from the template; edit it at will (it is not signed)\n";
    }
    // minisign writes the signature in place; the staged one is a link to the published one.
    fs::remove(staged / "info.txt.minisig");
    Sign(options, staged / patchName, err);
    Sign(options, staged / "info.txt", err);

    err << "checking the site as players' launchers will walk it\n";
    Problems siteProblems = CheckSite(staged.Path(), publicKey);
    ReportProblems(siteProblems, options.strict, out);
    if (Fails(siteProblems, options.strict)) throw Stop("the site would have problems");

    Publish(staged, site, added, err);
    out << "released " << version << ": " << patchName << " (" << digest.size
        << " bytes), info.txt " << previous << "=" << version
        << "; copy the folder to the web server, patches first and info.txt last\n";
    return 0;
  } catch (const std::exception& error) {
    err << "veyrmoor-patch: " << error.what() << "; the site is unchanged\n";
    return 1;
  }
}
