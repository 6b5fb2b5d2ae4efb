/*
 * Builds the list of a client folder and publishes it together with the file contents the site
 * lacks. PublishClient drives the run: StageClient walks the folder, hashes each listed file,
 * copies new contents into the staged site and returns the info.txt text that names the list. That
 * text is then written, signed and checked in the staged site, and only after that is anything
 * moved in. The order matters, because info.txt carries the list's hash and the list carries the
 * hashes of the contents. Steps report failure by throwing, and PublishClient turns that into the
 * exit status.
 */
#include "tools/client_publish.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>
#include <set>

#include "platform/files/atomic_file.h"
#include "platform/text/code_page.h"
#include "platform/trust/sha256.h"
#include "tools/file_digest.h"
#include "tools/read_file.h"
#include "tools/site_check.h"
#include "tools/site_staging.h"
#include "update/repair/client_list.h"
#include "update/site/server_info.h"
#include "update/site/site_address.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

// "*" any run of characters, "?" one that is not "\": the classic match that goes back to the
// last "*" when the rest does not match, linear in practice.
bool Matches(std::string_view pattern, std::string_view text) {
  // `star` is the last "*" seen and `resume` the text position where its run ends for now. "*.wtf"
  // on "a.b.wtf": the "." at 1 matches, "b" is not "w", so p returns to 1 and the run grows until
  // ".wtf" fits at 3.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() &&
               (pattern[p] == text[t] || (pattern[p] == '?' && text[t] != '\\'))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lets the last "*" take one more character. `resume` only grows, so the loop ends.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up here, so whatever the pattern still holds besides "*" means no match.
  return p == pattern.size();
}

// The name in the code page, a character it does not have written as "?": only for matching
// the excludes, so that a folder the operator leaves out may hold any name.
std::string LossyCodePage(std::string_view utf8) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length: 0xD0 >> 5 is 6, so two bytes; 0xE2 >> 4 is 0xE, so three.
    // Converting one character at a time makes an unknown one cost a single "?" instead of the
    // whole name.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
    length = std::min(length, utf8.size() - i);
    std::string one;
    bytes += platform::Utf8ToCodePage(utf8.substr(i, length), one) ? one : std::string("?");
    i += length;
  }
  return bytes;
}

bool SameName(std::string_view a, std::string_view b) {
  return platform::SameNameIgnoringCase(a, b);
}

// A file of the client as it goes on the list, with where it lies on this disk.
struct Found {
  // WalkClient fills in only the path; size and sha256 stay unset until StageClient has hashed the
  // source.
  update::ClientFile file;
  fs::path source;
};

// Every file of the client folder the list holds, sorted by list path. Symbolic links and other
// non-files are never followed nor listed (a note says so); neither are every realmlist.wtf
// (the launcher writes it), the launcher's own records (veyrmoor-install at the top) and what
// the operator excludes.
std::vector<Found> WalkClient(const fs::path& folder, const std::vector<std::string>& excludes,
                              std::ostream& err) {
  std::vector<Found> found;
  std::map<std::string, fs::path> byFolded;  // a name Windows would take for another
  std::size_t excluded = 0;
  // With its default options the iterator does not enter linked folders, and it throws on a folder
  // it cannot read, so a partial walk never passes for a whole one.
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::directory_entry& entry = *it;
    const fs::path relative = entry.path().lexically_relative(folder);
    const std::string shown = relative.generic_string();
    if (it.depth() == 0 && SameName(relative.string(), "veyrmoor-install")) {
      // Skipping the entry alone would still descend into it on the next step.
      it.disable_recursion_pending();
      continue;
    }
    // Asked before the type tests below, because those follow a link and would judge its target.
    if (entry.is_symlink()) {
      err << "note: " << shown << " is a symbolic link; not followed, not listed\n";
      continue;
    }
    if (entry.is_directory()) continue;
    if (!entry.is_regular_file()) {
      err << "note: " << shown << " is not a regular file; not listed\n";
      continue;
    }
    // `exact` is the path for the list, `lossy` the one for the excludes. Both are joined with
    // "\", so Data/a.txt becomes "Data\a.txt". The two flags only record a bad name, as the file
    // may yet be excluded.
    std::string exact;
    std::string lossy;
    bool fits = true;
    bool windowsName = true;  // a "\" in a name here would be a folder there
    for (const fs::path& part : relative) {
      std::string bytes;
      if (!platform::Utf8ToCodePage(part.string(), bytes)) fits = false;
      if (part.string().find('\\') != std::string::npos) windowsName = false;
      exact += (exact.empty() ? "" : "\\") + bytes;
      lossy += (lossy.empty() ? "" : "\\") + LossyCodePage(part.string());
    }
    if (SameName(relative.filename().string(), "realmlist.wtf")) continue;
    const std::string folded = platform::FoldedName(lossy);
    // Must come before the refusals below, so that an excluded file can neither stop the run by
    // its name nor clash with a listed one.
    if (ClientPathExcluded(folded, excludes)) {
      ++excluded;
      continue;
    }
    if (!fits) {
      throw SiteStepError(shown +
                          ": the name holds a character the players' code page (1251) does not "
                          "have, so no install script or game could name it; rename it or "
                          "exclude it");
    }
    if (!windowsName || !update::IsClientFilePath(exact)) {
      throw SiteStepError(shown +
                          ": Windows cannot hold this name (a device name, a character "
                          "such as \\ < > : \" | ? *, or a name ending in a dot or space)");
    }
    // emplace keeps the first entry when the key is taken, so `other` then names the earlier file
    // for the message: "Data\A.txt" and "data\a.txt" share one key.
    auto [other, added] = byFolded.emplace(folded, relative);
    if (!added) {
      throw SiteStepError(shown + " and " + other->second.generic_string() +
                          " are one file on Windows, which ignores letter case in names");
    }
    Found file;
    file.file.path = exact;
    file.source = entry.path();
    found.push_back(std::move(file));
  }
  if (excluded > 0) err << "left out by --exclude: " << excluded << " files\n";
  // Directory order is unspecified; sorting gives the same tree the same list, and so the same
  // list hash.
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.file.path < b.file.path; });
  return found;
}

// Copies a content into the staged files/ folder, hashing it again on the way: a client file
// that changed since it was hashed must not land under another content's name.
void CopyContent(const Found& found, const fs::path& target) {
  std::ifstream in(found.source, std::ios::binary);
  if (!in) {
    throw SiteStepError("cannot read " + found.source.string() + ": " + std::strerror(errno));
  }
  platform::AtomicFileWriter writer(target);
  platform::Sha256 hash;
  std::uint64_t size = 0;
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and fails the stream, yet its bytes count: a file of
    // 2.5 MiB arrives as 1, 1 and 0.5 MiB.
    const auto got = static_cast<std::size_t>(in.gcount());
    hash.Update(buffer.data(), got);
    writer.Write(buffer.data(), got);
    size += got;
  }
  // End of file also sets the fail bit, so only the bad bit tells a read error from a normal end.
  if (in.bad()) throw SiteStepError("cannot read " + found.source.string());
  // Compared with what StageClient's first pass found. Commit is reached only when both agree.
  if (size != found.file.size || hash.Final() != found.file.sha256) {
    throw SiteStepError(found.source.string() +
                        " changed while it was being published; publish again when the client "
                        "folder is at rest");
  }
  writer.Commit();
}

}  // namespace

bool ReadExcludePattern(const std::string& utf8, std::string& pattern) {
  std::string bytes;
  if (!platform::Utf8ToCodePage(utf8, bytes)) return false;
  std::replace(bytes.begin(), bytes.end(), '/', '\\');
  // Folded just as WalkClient folds paths, since Matches compares plain bytes. On failure above,
  // `pattern` is left as it was.
  pattern = platform::FoldedName(bytes);
  return true;
}

bool ClientPathExcluded(const std::string& folded, const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    // List paths have no leading "\", so it is dropped and the rest tried once, from the top.
    if (!pattern.empty() && pattern[0] == '\\') {
      if (Matches(std::string_view(pattern).substr(1), folded)) return true;
      continue;
    }
    // Tries the pattern at the start of each path part: for "Veyrmoor Client\WTF\Config.wtf" at 0,
    // 16 and 20, and "WTF\*" fits at 16. It must match to the end of the path, so "WTF" without
    // "\*" does not leave out what the folder holds.
    for (std::size_t start = 0; start != std::string::npos;) {
      if (Matches(pattern, std::string_view(folded).substr(start))) return true;
      const std::size_t separator = folded.find('\\', start);
      start = separator == std::string::npos ? separator : separator + 1;
    }
  }
  return false;
}

std::string WithClientListLines(const std::string& info, const std::string& listName,
                                std::uint64_t size, const std::string& sha256) {
  if (info.find('\0') != std::string::npos) {
    throw SiteStepError("info.txt holds a NUL byte: the launcher reads nothing after it");
  }
  const std::string sizeName = listName + ".size";
  const std::string sha256Name = listName + ".sha256";
  std::string kept;
  std::string lineEnd;
  for (std::size_t i = 0; i < info.size();) {
    std::size_t end = info.find_first_of("\r\n", i);
    std::size_t next = info.size();
    if (end == std::string::npos) {
      end = info.size();
    } else {
      // "\r\n" counts as one line end, a lone "\r" or "\n" as another. compare stops at the end of
      // the text, so a final "\r" is fine.
      const std::size_t endLength = info.compare(end, 2, "\r\n") == 0 ? 2 : 1;
      if (lineEnd.empty()) lineEnd = info.substr(end, endLength);
      next = end + endLength;
    }
    const std::string_view line(info.data() + i, end - i);
    const std::string_view name = line.substr(0, line.find('='));
    // Without "=" the name is the whole line, so the sign is asked for separately and a bare name
    // is kept.
    const bool ours = line.find('=') != std::string_view::npos &&
                      (SameName(name, sizeName) || SameName(name, sha256Name));
    if (!ours) kept.append(info, i, next - i);
    i = next;
  }
  if (lineEnd.empty()) lineEnd = "\r\n";
  // An unfinished last line is closed first, or the size line would run on from it: "a=1" becomes
  // "a=1\r\n" before the append.
  if (!kept.empty() && kept.back() != '\n' && kept.back() != '\r') kept += lineEnd;
  return kept + sizeName + "=" + std::to_string(size) + lineEnd + sha256Name + "=" + sha256 +
         lineEnd;
}

StagedClient StageClient(const ClientTree& tree, const std::string& version, const fs::path& site,
                         const StagedSite& staged, const std::string& info, std::ostream& err) {
  if (!fs::is_directory(tree.folder))
    throw SiteStepError(tree.folder.string() + " is not a folder");
  std::vector<std::string> excludes;
  for (const std::string& text : tree.excludes) {
    std::string pattern;
    if (!ReadExcludePattern(text, pattern)) {
      throw SiteStepError("the pattern \"" + text +
                          "\" holds a character the players' code page does not have");
    }
    excludes.push_back(pattern);
  }
  StagedClient result;
  result.listName = update::ClientListName(version);

  err << "reading " << tree.folder.string() << "\n";
  std::vector<Found> found = WalkClient(tree.folder, excludes, err);
  for (Found& file : found) {
    const FileDigest digest = DigestFile(file.source);
    file.file.size = digest.size;
    // DigestFile returns 64 hexadecimal digits, so the result is used without a test for empty.
    file.file.sha256 = *platform::ReadHexDigest(digest.sha256);
    result.bytes += digest.size;
  }
  result.files = found.size();

  fs::create_directories(staged / "files");
  std::set<std::string> seen;
  for (const Found& file : found) {
    const std::string address = update::ClientFileAddress(file.file.sha256);
    // Files with equal content share one address; it is handled once, though each file keeps its
    // own line in the list.
    if (!seen.insert(address).second) continue;
    const fs::path published = site / address;
    if (fs::exists(published)) {
      // Published files never change: players may be fetching this one right now.
      std::error_code error;
      // Only the size is compared here, which spares reading the published file again.
      const std::uintmax_t size = fs::file_size(published, error);
      if (error || size != file.file.size) {
        throw SiteStepError(
            address + " on the site is " +
            (error ? std::string("no readable file") : std::to_string(size) + " bytes") +
            ", but it stands for the " + std::to_string(file.file.size) + " bytes of " +
            file.source.string() + "; a published file is never replaced (run site-check)");
      }
      continue;
    }
    CopyContent(file, staged / address);
    result.added.push_back(address);
  }
  // Taken before the list's name joins `added`, so it counts contents only. With 10 files, 8
  // distinct contents and 3 of them new, the message below says 5 are already there.
  result.newContents = result.added.size();
  err << result.files << " files, " << result.bytes << " bytes; " << result.newContents
      << " contents new in files/, " << seen.size() - result.newContents << " already there\n";

  std::vector<update::ClientFile> list;
  list.reserve(found.size());
  for (const Found& file : found) list.push_back(file.file);
  const std::string listText = update::FormatClientList(list);
  WriteNewFile(staged / result.listName, listText);
  platform::Sha256 listHash;
  listHash.Update(listText.data(), listText.size());
  // Size and hash come from the very string written as the list, so info.txt and the list agree.
  result.info = WithClientListLines(info, result.listName, listText.size(),
                                    platform::HexText(listHash.Final()));
  result.added.push_back(result.listName);
  return result;
}

int PublishClient(const ClientPublishOptions& options, std::ostream& out, std::ostream& err) {
  try {
    CheckVersionText(options.version);
    const fs::path& site = options.site;
    if (!fs::is_directory(site)) throw SiteStepError(site.string() + " is not a folder");
    // Keys are read before the long hashing, so a bad key fails early.
    const platform::PublicKey publicKey = ReadSigningKeys(options.secretKey, options.publicKey);
    std::optional<std::string> info = ReadWholeFile(site / "info.txt");
    if (!info) throw SiteStepError("cannot read " + (site / "info.txt").string());

    StagedSite staged(site, ".publish-client-" + update::VersionTagOf(options.version));
    const StagedClient client = StageClient({options.clientFolder, options.excludes},
                                            options.version, site, staged, *info, err);
    WriteNewFile(staged / "info.txt", client.info);
    // minisign writes the signature in place; the staged one is a link to the published one.
    std::error_code ignored;
    // Removes just the link, never its target; signing through it would alter the published
    // signature.
    fs::remove(staged / "info.txt.minisig", ignored);
    SignWithMinisign(options.minisign, options.secretKey, options.password, staged / "info.txt",
                     err);

    err << "checking the site as players' launchers will walk it\n";
    Problems siteProblems = CheckSite(staged.Path(), publicKey, {}, ContentCheck::kSize);
    // Reported before the decision, so the operator sees the findings even when they stop the run.
    ReportProblems(siteProblems, options.strict, out);
    if (StopsPublication(siteProblems, options.strict)) {
      throw SiteStepError("the site would have problems");
    }

    // `added` holds the contents first and the list last; info.txt is not among them.
    PublishStaged(staged, site, client.added, err);
    out << "published " << client.listName << ": " << client.files << " files (" << client.bytes
        << " bytes), " << client.newContents
        << " new in files/; copy files/ and the list to the web server and every mirror, "
           "info.txt last\n";
    return 0;
  } catch (const std::exception& error) {
    err << "veyrmoor-patch: " << error.what() << "; the site is unchanged\n";
    return 1;
  }
}

}  // namespace tools
