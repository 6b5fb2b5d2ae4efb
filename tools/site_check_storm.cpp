#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/net/http.h"
#include "platform/text/code_page.h"
#include "platform/trust/sha256.h"
#include "platform/trust/signature.h"
#include "tools/file_digest.h"
#include "tools/patch_check.h"
#include "tools/read_file.h"
#include "tools/site_check.h"
#include "update/repair/client_list.h"
#include "update/site/info_expiry.h"
#include "update/site/manifest_lines.h"
#include "update/site/server_info.h"
#include "update/site/site_address.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The launcher looks names up ignoring letter case, Cyrillic included.
std::string Folded(std::string_view name) { return platform::FoldedName(name); }

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// info.txt as the launcher reads it: the first line of each name wins. One pass, so a file of
// a million lines checks as fast as it reads.
class InfoIndex {
 public:
  struct Entry {
    std::string name;  // as written
    std::string value;
    std::size_t line = 0;  // from 1
  };

  InfoIndex(const std::vector<std::string>& lines, Problems& problems) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::size_t equals = lines[i].find('=');
      if (equals == std::string::npos) continue;
      Entry entry{lines[i].substr(0, equals), lines[i].substr(equals + 1), i + 1};
      if (IsMirrorLine(entry.name)) {
        mirrors_.push_back(entry);
        continue;
      }
      auto [found, added] = byName_.emplace(Folded(entry.name), entry);
      if (added) {
        order_.push_back(&found->second);
      } else {
        AddProblem(problems, Severity::Warning, "info.txt:" + std::to_string(i + 1),
                   Quoted(entry.name) + " was named on line " + std::to_string(found->second.line) +
                       "; this line is never used");
      }
    }
  }

  const Entry* Find(std::string_view name) const {
    auto found = byName_.find(Folded(name));
    return found == byName_.end() ? nullptr : &found->second;
  }
  std::string Value(std::string_view name) const {
    const Entry* entry = Find(name);
    return entry ? entry->value : std::string();
  }
  // First lines of each name, in file order.
  const std::vector<const Entry*>& Entries() const { return order_; }
  // Every "mirror" line, in file order: a list, where each line counts.
  const std::vector<Entry>& Mirrors() const { return mirrors_; }

 private:
  static bool IsMirrorLine(std::string_view name) { return Folded(name) == Folded("mirror"); }

  std::vector<Entry> mirrors_;
  std::unordered_map<std::string, Entry> byName_;
  std::vector<const Entry*> order_;
};

// A body's length and SHA-256, taken as it streams: a patch runs to gigabytes.
class DigestSink : public platform::HttpSink {
 public:
  void Write(const char* data, std::size_t size) override {
    size_ += size;
    hash_.Update(data, size);
  }
  FileDigest Digest() { return {size_, platform::HexText(hash_.Final())}; }

 private:
  std::uint64_t size_ = 0;
  platform::Sha256 hash_;
};

// A file as one mirror serves it, against the size and hash the launcher will check; `what`
// names it for the operator ("the patch").
void CheckMirrorFile(const std::string& folder, const std::string& name, const FileDigest& expected,
                     const std::string& what, Problems& problems) {
  const std::string url = folder + name;
  try {
    platform::HttpClient client;
    DigestSink sink;
    client.Get(url, sink);
    const FileDigest served = sink.Digest();
    if (served.size != expected.size) {
      AddProblem(problems, Severity::Error, url,
                 "is " + std::to_string(served.size) + " bytes, but " + what + " is " +
                     std::to_string(expected.size) + "; players leave this mirror");
    } else if (served.sha256 != expected.sha256) {
      AddProblem(problems, Severity::Error, url,
                 "has the SHA-256 " + served.sha256 + ", but " + what + "'s is " + expected.sha256 +
                     "; players leave this mirror");
    }
  } catch (const platform::HttpError& error) {
    AddProblem(problems, Severity::Error, url,
               "could not be fetched (" + error.TypeName() + ": " + error.what() +
                   "); players leave this mirror");
  }
}

// client_<tag>.txt.size and client_<tag>.txt.sha256: a client list's lines.
bool IsClientListLine(std::string_view name) {
  std::string folded = Folded(name);
  return folded.substr(0, 7) == Folded("client_") &&
         (EndsWith(folded, Folded(".txt.size")) || EndsWith(folded, Folded(".txt.sha256")));
}

bool IsDigestLine(std::string_view name) {
  std::string folded = Folded(name);
  return folded.substr(0, 6) == Folded("patch_") &&
         (EndsWith(folded, Folded(".mpq.size")) || EndsWith(folded, Folded(".mpq.sha256")));
}

// Verifies file against file.minisig. Returns the trusted comment when it verified.
std::optional<std::string> CheckSignature(const fs::path& file, const std::string& label,
                                          const platform::PublicKey& key, Severity missing,
                                          Problems& problems) {
  std::optional<std::string> signature = ReadWholeFile(fs::path(file) += ".minisig");
  if (!signature) {
    AddProblem(problems, missing, label,
               "has no signature " + label + ".minisig; " +
                   (missing == Severity::Error
                        ? "players refuse it"
                        : "launchers that check patches by their size and hash need none, "
                          "older ones refuse the patch"));
    return std::nullopt;
  }
  try {
    return platform::VerifyFile(file, *signature, key, label).trustedComment;
  } catch (const std::exception& error) {
    AddProblem(problems, Severity::Error, label, error.what());
    return std::nullopt;
  }
}

// A signature is bound to the name it is served as: one made for another file, moved here,
// must not pass (a genuine older patch served as the next step).
void CheckNamesFile(const std::string& comment, const std::string& label, Problems& problems) {
  platform::VerifiedSignature fields;
  fields.trustedComment = comment;
  platform::ReadTrustedComment(fields);
  const std::optional<std::string>& file = fields.file;
  if (!file) {
    AddProblem(problems, Severity::Error, label + ".minisig",
               "its trusted comment " + Quoted(comment) +
                   " names no file; sign with minisign's default trusted comment "
                   "(timestamp:...<tab>file:" +
                   label + ")");
  } else if (*file != label) {
    AddProblem(
        problems, Severity::Error, label + ".minisig",
        "is the signature of " + Quoted(*file) + ", not of " + label + "; players refuse it");
  }
}

// The size and hash info.txt states for a patch; returns whether it states both.
bool CheckDigestLines(const InfoIndex& info, const fs::path& patch, const std::string& patchName,
                      Problems& problems) {
  const InfoIndex::Entry* size = info.Find(PatchSizeName(patchName));
  const InfoIndex::Entry* sha256 = info.Find(PatchSha256Name(patchName));
  if (!size && !sha256) return false;
  if (!size || !sha256) {
    const InfoIndex::Entry* present = size ? size : sha256;
    AddProblem(problems, Severity::Error, "info.txt:" + std::to_string(present->line),
               "states " + Quoted(present->name) + " but not " +
                   Quoted(size ? PatchSha256Name(patchName) : PatchSizeName(patchName)) +
                   "; it needs both lines");
    return false;
  }
  // Read as the launcher reads them, so that what players accept passes here and the other way
  // round.
  const std::optional<std::uint64_t> statedSize = update::ReadManifestSize(size->value);
  const std::optional<platform::Sha256Digest> statedSha256 =
      update::ReadManifestSha256(sha256->value);
  if (!statedSize) {
    AddProblem(problems, Severity::Error, "info.txt:" + std::to_string(size->line),
               Quoted(size->value) + " is not a size in bytes (decimal digits only)");
  }
  if (!statedSha256) {
    AddProblem(problems, Severity::Error, "info.txt:" + std::to_string(sha256->line),
               Quoted(sha256->value) + " is not a SHA-256 (64 hexadecimal digits)");
  }
  if (!statedSize || !statedSha256) return true;
  try {
    FileDigest digest = DigestFile(patch);
    if (digest.size != *statedSize) {
      AddProblem(problems, Severity::Error, patchName,
                 "is " + std::to_string(digest.size) + " bytes, but info.txt:" +
                     std::to_string(size->line) + " says " + size->value + "; players refuse it");
    }
    if (digest.sha256 != platform::HexText(*statedSha256)) {
      AddProblem(problems, Severity::Error, patchName,
                 "has the SHA-256 " + digest.sha256 +
                     ", but info.txt:" + std::to_string(sha256->line) + " says " + sha256->value +
                     "; players refuse it");
    }
  } catch (const std::exception& error) {
    AddProblem(problems, Severity::Error, patchName, error.what());
  }
  return true;
}

// The contents one list names, checked once each however many lists name them.
struct ListedContent {
  FileDigest expected;
  std::string where;  // the first list line naming it
  std::string path;   // its path there, as UTF-8
};

// Every client list info.txt states: it matches its lines and reads as a list, and each content
// it names lies under files/ (and on every mirror) with the size and hash the list gives, since
// a player's repair takes nothing else.
void CheckClientLists(const fs::path& site, const InfoIndex& info,
                      const std::vector<std::string>& mirrors, ContentCheck contents,
                      Problems& problems) {
  std::vector<std::string> lists;  // in info.txt's order
  std::set<std::string> named;
  std::set<std::string> tags;  // of every version info.txt names
  for (const InfoIndex::Entry* entry : info.Entries()) {
    if (!IsClientListLine(entry->name)) {
      tags.insert(Folded(update::VersionTagOf(entry->name)));
      tags.insert(Folded(update::VersionTagOf(entry->value)));
      continue;
    }
    std::string listName = entry->name.substr(0, entry->name.rfind('.'));
    if (named.insert(Folded(listName)).second) lists.push_back(listName);
  }
  std::map<std::string, ListedContent> listed;  // by address, in address order
  for (const std::string& listName : lists) {
    const std::string tag = listName.substr(7, listName.size() - 7 - 4);
    if (!tags.count(Folded(tag))) {
      AddProblem(problems, Severity::Warning, listName,
                 "belongs to no version info.txt names; no launcher asks for it");
    }
    if (!fs::is_regular_file(site / listName)) {
      AddProblem(problems, Severity::Error, listName,
                 "is missing, but info.txt states it: players cannot check their files");
      continue;
    }
    const std::size_t before = problems.size();
    CheckDigestLines(info, site / listName, listName, problems);
    if (problems.size() != before) continue;  // players refuse it; its lines mean nothing
    std::vector<update::ClientFile> files;
    const std::string text = ReadWholeFile(site / listName).value_or(std::string());
    try {
      files = update::ParseClientList(text);
    } catch (const update::ClientListError& error) {
      AddProblem(problems, Severity::Error, listName, error.what());
      continue;
    }
    // Lines counted as the list has them: its version line, then a line per file and per file
    // inside an archive.
    std::size_t line = text.rfind(update::kClientListHeader, 0) == 0 ? 1 : 0;
    const auto note = [&](const platform::Sha256Digest& sha256, std::uint64_t size,
                          const std::string& path) {
      const std::string where = listName + ":" + std::to_string(++line);
      const FileDigest expected{size, platform::HexText(sha256)};
      auto [found, added] =
          listed.emplace(update::ClientFileAddress(sha256), ListedContent{expected, where, path});
      if (!added && found->second.expected.size != size) {
        AddProblem(problems, Severity::Error, where,
                   "gives " + std::to_string(size) + " bytes for the SHA-256 " + expected.sha256 +
                       ", " + found->second.where + " gives " +
                       std::to_string(found->second.expected.size));
      }
    };
    for (const update::ClientFile& file : files) {
      const std::string path = platform::CodePageToUtf8(file.path);
      note(file.sha256, file.size, path);
      // A player mends a patched archive with these: each must be there as its own content.
      for (const update::ArchiveMember& member : file.members) {
        note(member.sha256, member.size, platform::CodePageToUtf8(member.name) + " in " + path);
      }
    }
  }
  for (const auto& [address, content] : listed) {
    const fs::path file = site / address;
    const std::string what = address + " (" + content.path + ", " + content.where + ")";
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || !fs::is_regular_file(file)) {
      AddProblem(problems, Severity::Error, what, "is missing: players cannot repair this file");
    } else if (size != content.expected.size) {
      AddProblem(problems, Severity::Error, what,
                 "is " + std::to_string(size) + " bytes, but the list says " +
                     std::to_string(content.expected.size) + "; players refuse it");
    } else if (contents == ContentCheck::kHash) {
      try {
        const FileDigest digest = DigestFile(file);
        if (digest.sha256 != content.expected.sha256) {
          AddProblem(problems, Severity::Error, what,
                     "has the SHA-256 " + digest.sha256 +
                         ", not the one it is named for; players refuse it");
        }
      } catch (const std::exception& failure) {
        AddProblem(problems, Severity::Error, what, failure.what());
      }
    }
  }
  for (std::string folder : mirrors) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    for (const auto& [address, content] : listed) {
      CheckMirrorFile(folder, address, content.expected, "the content of " + content.path,
                      problems);
    }
  }
}

}  // namespace

std::string PatchSizeName(const std::string& patchName) { return patchName + ".size"; }
std::string PatchSha256Name(const std::string& patchName) { return patchName + ".sha256"; }

// The "expires=" line as launchers judge it, by this computer's clock: gone by, players take the
// file as not received and get no updates; soon gone, the operator has days to re-sign it.
void CheckExpiry(const update::ServerInfoList& list, const InfoIndex::Entry* line,
                 Problems& problems) {
  if (line == nullptr) return;
  const std::string where = "info.txt:" + std::to_string(line->line);
  const update::InfoExpiry expiry = update::ExpiryOf(list);
  if (!expiry.time) {
    AddProblem(problems, Severity::Error, where,
               Quoted(line->value) +
                   " is no time of the form 2027-01-16T00:00:00Z; launchers take the file as "
                   "expired and update no client");
    return;
  }
  const auto now = update::SecondsNow();
  if (*expiry.time <= now) {
    AddProblem(problems, Severity::Error, where,
               "expired at " + line->value +
                   "; launchers take the file as not received and update no client (renew it "
                   "with veyrmoor-patch resign)");
  } else if (*expiry.time - now <= kExpiryWarningDays * 86400) {
    AddProblem(problems, Severity::Warning, where,
               "expires at " + line->value + ", within " + std::to_string(kExpiryWarningDays) +
                   " days; renew it with veyrmoor-patch resign before then");
  }
}

Problems CheckSite(const fs::path& site, const std::optional<platform::PublicKey>& key,
                   const std::vector<std::string>& mirrors, ContentCheck contents) {
  Problems problems;
  std::optional<std::string> text = ReadWholeFile(site / "info.txt");
  if (!text) {
    AddProblem(problems, Severity::Error, "info.txt",
               "is missing: every player's start fails to load the server information");
    return problems;
  }
  if (key) {
    std::optional<std::string> comment =
        CheckSignature(site / "info.txt", "info.txt", *key, Severity::Error, problems);
    if (comment) {
      CheckNamesFile(*comment, "info.txt", problems);
      platform::VerifiedSignature fields;
      fields.trustedComment = *comment;
      platform::ReadTrustedComment(fields);
      if (!fields.timestamp) {
        // Launchers refuse an info.txt older than the last one they accepted; without a time
        // they cannot tell and refuse it.
        AddProblem(problems, Severity::Error, "info.txt.minisig",
                   "its trusted comment " + Quoted(*comment) +
                       " carries no signing time (timestamp:<unix time>); sign with minisign's "
                       "default trusted comment");
      }
    }
  }

  update::ServerInfoList list;
  list.Load(*text);
  InfoIndex info(list.Lines(), problems);

  if (info.Value("server").empty()) {
    AddProblem(problems, Severity::Error, "info.txt",
               "has no \"server\" line (or it is empty): every player's realm list would be "
               "written empty");
  }
  const std::string latest = info.Value("version");
  if (latest.empty()) {
    AddProblem(problems, Severity::Error, "info.txt",
               "has no \"version\" line: every client is offered an update to an empty version");
  }
  CheckExpiry(list, info.Find(update::kExpiresName), problems);

  // Walk the chain from every version the file names to "version". What is known of a version
  // is kept, so every line is walked once however long the chain.
  enum class Reach { OnPath, Reaches, Broken };
  std::unordered_map<std::string, Reach> known;
  std::set<std::pair<std::string, std::string>> steps;
  for (const InfoIndex::Entry* entry : info.Entries()) {
    const std::string& start = entry->name;
    std::string folded = Folded(start);
    if (folded == Folded("server") || folded == Folded("version") ||
        folded == Folded(update::kExpiresName) || IsDigestLine(start) || IsClientListLine(start) ||
        latest.empty()) {
      continue;
    }
    std::vector<std::string> path;
    std::string current = start;
    Reach result = Reach::Reaches;
    while (current != latest) {
      auto found = known.find(current);
      if (found != known.end() && found->second != Reach::OnPath) {
        result = found->second;
        break;
      }
      if (found != known.end()) {
        AddProblem(problems, Severity::Error, "info.txt",
                   "the chain from " + start + " runs in a circle at " + current +
                       " and never reaches " + latest);
        result = Reach::Broken;
        break;
      }
      known.emplace(current, Reach::OnPath);
      path.push_back(current);
      std::string next = info.Value(current);
      if (next.empty()) {
        AddProblem(problems, Severity::Error, "info.txt",
                   "the chain from " + start + " stops at " + current +
                       ": no line names the version after it, and it is not " + latest);
        result = Reach::Broken;
        break;
      }
      steps.insert({current, next});
      current = next;
    }
    for (const std::string& version : path) known[version] = result;
  }

  for (const InfoIndex::Entry& mirror : info.Mirrors()) {
    if (!update::MirrorFolderOf(mirror.value)) {
      AddProblem(problems, Severity::Warning, "info.txt:" + std::to_string(mirror.line),
                 Quoted(mirror.value) + " is no http or https address; launchers leave it out");
    }
  }
  // What each mirror must serve: the patch's name and its size and hash.
  std::vector<std::pair<std::string, FileDigest>> expectedPatches;

  std::set<std::string> patchesInChain;
  for (const auto& [from, to] : steps) {
    std::string tag = update::VersionTagOf(to);
    std::string patchName = update::PatchFileNameOf(to);
    patchesInChain.insert(Folded(patchName));
    fs::path patch = site / patchName;
    if (!fs::is_regular_file(patch)) {
      AddProblem(problems, Severity::Error, patchName,
                 "is missing (the step " + from + " -> " + to + ")");
    } else {
      Problems found = CheckPatch(patch, patchName);
      problems.insert(problems.end(), found.begin(), found.end());
      bool digested = CheckDigestLines(info, patch, patchName, problems);
      if (!mirrors.empty()) {
        const InfoIndex::Entry* size = info.Find(PatchSizeName(patchName));
        const InfoIndex::Entry* sha256 = info.Find(PatchSha256Name(patchName));
        try {
          // The lines when info.txt states them, as the launcher checks those; else the file.
          FileDigest expected = DigestFile(patch);
          const auto statedSize = size ? update::ReadManifestSize(size->value) : std::nullopt;
          const auto statedSha256 =
              sha256 ? update::ReadManifestSha256(sha256->value) : std::nullopt;
          if (statedSize && statedSha256) {
            expected = {*statedSize, platform::HexText(*statedSha256)};
          }
          expectedPatches.emplace_back(patchName, expected);
        } catch (const std::exception&) {
          // Unreadable: reported above already.
        }
      }
      if (key && !digested) {
        AddProblem(problems, Severity::Warning, patchName,
                   "info.txt states no " + PatchSizeName(patchName) + " and " +
                       PatchSha256Name(patchName) +
                       " lines: only the patch's own signature vouches for it, and nothing "
                       "bounds its download");
      }
      if (key) {
        std::optional<std::string> comment = CheckSignature(
            patch, patchName, *key, digested ? Severity::Warning : Severity::Error, problems);
        if (comment) CheckNamesFile(*comment, patchName, problems);
      }
    }
    std::string notes = "update_" + tag + ".html";
    if (!fs::is_regular_file(site / notes)) {
      AddProblem(problems, Severity::Warning, notes,
                 "is missing: players see an error page during the step " + from + " -> " + to);
    }
  }
  for (const InfoIndex::Entry* entry : info.Entries()) {
    if (!IsDigestLine(entry->name)) continue;
    std::string patchName = entry->name.substr(0, entry->name.rfind('.'));
    if (!patchesInChain.count(Folded(patchName))) {
      AddProblem(problems, Severity::Warning, "info.txt:" + std::to_string(entry->line),
                 Quoted(entry->name) + " belongs to no step of the chain");
    }
  }
  for (std::string folder : mirrors) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    for (const auto& [patchName, expected] : expectedPatches) {
      CheckMirrorFile(folder, patchName, expected, "the patch", problems);
    }
  }
  CheckClientLists(site, info, mirrors, contents, problems);
  if (!fs::is_regular_file(site / "News.html")) {
    AddProblem(problems, Severity::Warning, "News.html",
               "is missing: every player's news page shows an error");
  }
  return problems;
}

}  // namespace tools
