/*
 * Changes a site by preparing the new state in a staging folder, signing and checking it there,
 * and moving it into the site near the end. ReleaseVersion and ResignInfo both edit the text of
 * info.txt in memory, write it once, sign it, run CheckSite over the staged site, then call
 * PublishStaged and CopyInfoToMirrorFolders in that order. The edits work on byte positions, so
 * lines they do not touch keep their exact bytes. A failed step throws, and these two functions
 * turn that into status 1 with a reason.
 */
#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/text/code_page.h"
#include "tools/file_digest.h"
#include "tools/patch_build.h"
#include "tools/patch_check.h"
#include "tools/read_file.h"
#include "tools/site_check.h"
#include "tools/site_release.h"
#include "tools/site_staging.h"
#include "update/site/info_expiry.h"
#include "update/site/manifest_lines.h"
#include "update/site/server_info.h"
#include "update/site/site_address.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

// Positions rather than copies, so that an edit can replace one value inside the full text. They
// hold only for the text that was split: once a value of another length is put in, later lines
// have moved.
struct InfoLine {
  std::size_t start = 0;   // of the line's text
  std::size_t length = 0;  // without its line end
};

// The lines of text with their line ends, and the first line end (CR LF when none).
std::vector<InfoLine> SplitInfoLines(const std::string& text, std::string& lineEnd) {
  // lineEnd must come in empty, as it is set just once, from the first line end met. With CR LF
  // between them, "a=1" and "b=2" give {0, 3} and {5, 3}: the second starts after the two bytes of
  // the line end. A last line without a line end is still listed.
  std::vector<InfoLine> lines;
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
  return lines;
}

// info.txt with one more step: "version" changed in place, the step and the new patch's size
// and hash appended; every other byte stays as it is.
std::string ExtendedInfo(const std::string& text, const std::string& previous,
                         const std::string& version, const std::string& patchName,
                         const FileDigest& digest) {
  // The new lines are appended at the end, past the NUL, so the launcher would never see the step
  // to this version.
  if (text.find('\0') != std::string::npos) {
    throw SiteStepError("info.txt holds a NUL byte: the launcher reads nothing after it");
  }
  std::string lineEnd;
  const std::vector<InfoLine> lines = SplitInfoLines(text, lineEnd);

  std::string extended = text;
  // Only the first "version" line is changed, since the loop stops there. content looks into text
  // and not into extended, so the replace cannot invalidate it, and the positions fit both strings
  // until then. Going from 1.0 to 1.1, "version=1.0" becomes "version=1.1", and the lines added
  // below begin with "1.0=1.1".
  for (const InfoLine& line : lines) {
    std::string_view content(text.data() + line.start, line.length);
    std::size_t equals = content.find('=');
    if (equals != std::string_view::npos &&
        platform::SameNameIgnoringCase(content.substr(0, equals), "version")) {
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

}  // namespace

// The name keeps the spelling it has in the file, as only what follows its "=" is replaced. Later
// lines of the same name stay as they are. An empty text gives just the new line, ended with CR
// LF.
std::string WithInfoValue(const std::string& text, const std::string& name,
                          const std::string& value) {
  std::string lineEnd;
  for (const InfoLine& line : SplitInfoLines(text, lineEnd)) {
    std::string_view content(text.data() + line.start, line.length);
    std::size_t equals = content.find('=');
    if (equals != std::string_view::npos &&
        platform::SameNameIgnoringCase(content.substr(0, equals), name)) {
      std::string changed = text;
      changed.replace(line.start + equals + 1, line.length - equals - 1, value);
      return changed;
    }
  }
  std::string changed = text;
  if (!changed.empty() && changed.back() != '\n' && changed.back() != '\r') changed += lineEnd;
  return changed + name + "=" + value + lineEnd;
}

std::string ExpiresValueInDays(int days) {
  const auto now = update::SecondsNow();
  // Rounded up to the start of a day (UTC): it reads well, and is never less than `days` on.
  const std::uint64_t at = now + static_cast<std::uint64_t>(days) * 86400;
  // With now at 100000 and one day, at is 186400 and the rounded time 259200, the next start of a
  // day. A time that is on a day's start already, such as 172800, is not moved.
  return update::ExpiresText((at + 86399) / 86400 * 86400);
}

void CheckMirrorFolders(const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    if (!fs::is_directory(folder)) {
      throw SiteStepError("the mirror folder " + folder.string() + " is not a folder");
    }
  }
}

void CopyFilesToMirrorFolders(const fs::path& staged, const std::vector<std::string>& names,
                              const std::vector<fs::path>& folders, std::ostream& err) {
  for (const fs::path& folder : folders) {
    for (const std::string& name : names) {
      const fs::path from = staged / fs::path(name);
      const fs::path to = folder / fs::path(name);
      std::error_code error;
      if (!fs::is_regular_file(from, error)) continue;
      // Names under files/ carry the content's SHA-256, so an existing file of the same size is
      // taken as the same content and not copied again. One of another size, such as a copy cut
      // short, is replaced. A patch or signature is copied anew even when the sizes match.
      const bool content = name.rfind("files/", 0) == 0;
      if (content && fs::is_regular_file(to, error) &&
          fs::file_size(to, error) == fs::file_size(from, error)) {
        continue;
      }
      // Whole or not at all: a mirror serving a half-copied patch would be left by players.
      fs::path partial = to;
      // The partial file lies beside its target, so the rename needs no second copy. A leftover
      // from a broken run is removed first, because copy_file without options refuses an existing
      // target. A parent folder that could not be made shows up as copy_file's error, since each
      // call resets the code.
      partial += ".copying";
      fs::create_directories(to.parent_path(), error);
      fs::remove(partial, error);
      fs::copy_file(from, partial, error);
      if (!error) fs::rename(partial, to, error);
      if (error) {
        fs::remove(partial);
        throw SiteStepError("cannot copy " + name + " to the mirror folder " + folder.string() +
                            ": " + error.message());
      }
    }
    err << "copied the release's files to " << folder.string() << "\n";
  }
}

void CopyInfoToMirrorFolders(const fs::path& site, const std::vector<fs::path>& folders,
                             std::ostream& err) {
  for (const fs::path& folder : folders) {
    try {
      for (const char* name : {"info.txt.minisig", "info.txt"}) {
        // A site without a signature must not leave the mirror's old one beside the new info.txt,
        // which it would no longer match.
        if (!fs::exists(site / name)) {
          fs::remove(folder / name);
          continue;
        }
        const std::optional<std::string> bytes = ReadWholeFile(site / name);
        if (!bytes) throw SiteStepError("cannot read " + (site / name).string());
        platform::ReplaceFile(folder / name, *bytes);
      }
    } catch (const std::exception& error) {
      throw SiteStepError("the site is published, but the mirror folder " + folder.string() +
                          " did not get its info.txt: " + error.what() +
                          "; copy info.txt.minisig and info.txt there by hand");
    }
    err << "copied info.txt and its signature to " << folder.string() << "\n";
  }
}

int ResignInfo(const ResignOptions& options, std::ostream& out, std::ostream& err) {
  try {
    const fs::path& site = options.site;
    if (!fs::is_directory(site)) throw SiteStepError(site.string() + " is not a folder");
    CheckMirrorFolders(options.mirrorFolders);
    const platform::PublicKey publicKey = ReadSigningKeys(options.secretKey, options.publicKey);
    std::optional<std::string> info = ReadWholeFile(site / "info.txt");
    if (!info) throw SiteStepError("cannot read " + (site / "info.txt").string());
    if (info->find('\0') != std::string::npos) {
      throw SiteStepError("info.txt holds a NUL byte: the launcher reads nothing after it");
    }
    const std::string expires = ExpiresValueInDays(options.expiresDays);
    StagedSite staged(site, ".resign");
    WriteNewFile(staged / "info.txt", WithInfoValue(*info, update::kExpiresName, expires));
    // The staged signature is a link to the published one, so minisign writing into it would
    // change the live site before the check has passed.
    fs::remove(staged / "info.txt.minisig");
    SignWithMinisign(options.minisign, options.secretKey, options.password, staged / "info.txt",
                     err);
    err << "checking the site as players' launchers will walk it\n";
    Problems problems = CheckSite(staged.Path(), publicKey, {}, ContentCheck::kSize);
    ReportProblems(problems, options.strict, out);
    if (StopsPublication(problems, options.strict)) {
      throw SiteStepError("the site would have problems");
    }
    PublishStaged(staged, site, {}, err);
    CopyInfoToMirrorFolders(site, options.mirrorFolders, err);
    out << "re-signed info.txt: expires=" << expires
        << "; copy info.txt.minisig and info.txt to the web server\n";
    return 0;
  } catch (const std::exception& error) {
    err << "veyrmoor-patch: " << error.what() << "; the site is unchanged\n";
    return 1;
  }
}

int ReleaseVersion(const ReleaseOptions& options, std::ostream& out, std::ostream& err) {
  try {
    CheckVersionText(options.version);
    const fs::path& site = options.site;
    if (!fs::is_directory(site)) throw SiteStepError(site.string() + " is not a folder");
    if (!fs::is_directory(options.patchFolder)) {
      throw SiteStepError(options.patchFolder.string() + " is not a folder");
    }
    CheckMirrorFolders(options.mirrorFolders);
    const platform::PublicKey publicKey = ReadSigningKeys(options.secretKey, options.publicKey);

    std::optional<std::string> info = ReadWholeFile(site / "info.txt");
    if (!info) throw SiteStepError("cannot read " + (site / "info.txt").string());
    update::ServerInfoList list;
    list.Load(*info);
    const std::string previous = list.Value("version");
    const std::string& version = options.version;
    const std::string tag = update::VersionTagOf(version);
    const std::string patchName = update::PatchFileNameOf(version);
    const std::string notesName = "update_" + tag + ".html";
    if (previous.empty()) throw SiteStepError("info.txt has no \"version\" line to continue from");
    if (previous == version)
      throw SiteStepError("info.txt already names " + version + " as the newest");
    // Both ends of the step must be free as line names. From 1.0 to 1.1, a second "1.0=" line
    // would make the way on from 1.0 ambiguous, and an old "1.1=" line would lead on from the
    // version just released.
    for (const std::string& taken :
         {version, previous, PatchSizeName(patchName), PatchSha256Name(patchName)}) {
      if (!list.Value(taken).empty()) {
        throw SiteStepError("info.txt already has a line \"" + taken + "=" + list.Value(taken) +
                            "\"; the step " + previous + " -> " + version + " would clash with it");
      }
    }
    for (const std::string& published : {patchName, patchName + ".minisig"}) {
      if (fs::exists(site / published)) {
        throw SiteStepError(published +
                            " is already on the site; a published patch is never replaced, "
                            "players may hold it (release another version)");
      }
    }

    StagedSite staged(site, ".release-" + tag);
    err << "building " << patchName << " from " << options.patchFolder.string() << "\n";
    BuildOptions build;
    build.formatVersion = options.formatVersion;
    BuildArchive(options.patchFolder, staged / patchName, build, {});
    Problems patchProblems = CheckPatch(staged / patchName, patchName);
    // Its warnings come again with the site's findings; what stops the release is said now.
    if (StopsPublication(patchProblems, options.strict)) {
      ReportProblems(patchProblems, options.strict, out);
      throw SiteStepError("the patch has problems");
    }

    // Has to follow BuildArchive: size and hash describe the finished archive's bytes. Signing
    // later writes a separate .minisig file and leaves them true.
    const FileDigest digest = DigestFile(staged / patchName);
    std::string extended = ExtendedInfo(*info, previous, version, patchName, digest);
    std::vector<std::string> added = {patchName, patchName + ".minisig"};
    // StageClient gets the text that already has the new step and returns the text to go on with,
    // so its result must replace extended before the expiry is set and the file written. Its new
    // files join added, which drives both the mirror copies and the publication.
    if (options.client) {
      StagedClient client = StageClient(*options.client, version, site, staged, extended, err);
      extended = client.info;
      added.insert(added.end(), client.added.begin(), client.added.end());
    }
    extended =
        WithInfoValue(extended, update::kExpiresName, ExpiresValueInDays(options.expiresDays));
    // Written once, after the last edit: the signature made below covers these exact bytes, so a
    // later change to the text would make it invalid.
    WriteNewFile(staged / "info.txt", extended);
    if (!fs::exists(site / notesName)) {
      WriteNewFile(staged / notesName, NotesPage(version));
      added.push_back(notesName);
      err << "wrote " << notesName << " from the template; edit it at will (it is not signed)\n";
    }
    // minisign writes the signature in place; the staged one is a link to the published one.
    fs::remove(staged / "info.txt.minisig");
    SignWithMinisign(options.minisign, options.secretKey, options.password, staged / patchName,
                     err);
    SignWithMinisign(options.minisign, options.secretKey, options.password, staged / "info.txt",
                     err);

    CopyFilesToMirrorFolders(staged.Path(), added, options.mirrorFolders, err);

    // Every mirror players will be sent to, checked before any info.txt names the release: a
    // mirror without the new patch would send every player back to the site.
    std::vector<std::string> mirrors;
    // Each address is turned into its folder form first, so that it can be compared with the
    // mirror= lines below and with the start of a finding's where.
    for (const std::string& mirror : options.mirrors) {
      if (const std::optional<std::string> folder = update::MirrorFolderOf(mirror)) {
        mirrors.push_back(*folder);
      } else {
        throw SiteStepError("--mirror " + mirror + " is no http or https address");
      }
    }
    {
      update::ServerInfoList newList;
      newList.Load(extended);
      for (const std::string& folder : update::MirrorFolders(newList)) {
        if (std::find(mirrors.begin(), mirrors.end(), folder) == mirrors.end())
          mirrors.push_back(folder);
      }
    }
    err << "checking the site as players' launchers will walk it";
    if (!mirrors.empty()) err << ", and " << mirrors.size() << " mirror(s)";
    err << "\n";
    // Contents under files/ by their sizes: the new ones were hashed as they were copied.
    Problems siteProblems = CheckSite(staged.Path(), publicKey, mirrors, ContentCheck::kSize);
    // What the mirrors lack stops the release on its own terms (or not at all, when allowed);
    // the site's own findings stop it as always.
    Problems siteOnly;
    // A finding belongs to a mirror when its where begins with that mirror's folder. Those are
    // left out of siteOnly, so under strict a mirror's warning does not stop the release while one
    // of the site's does.
    bool mirrorsLack = false;
    for (Problem& problem : siteProblems) {
      const bool onMirror = std::any_of(mirrors.begin(), mirrors.end(), [&](const std::string& m) {
        return problem.where.rfind(m, 0) == 0;
      });
      if (!onMirror) {
        siteOnly.push_back(problem);
      } else if (problem.severity == Severity::Error) {
        mirrorsLack = true;
        // problem refers into siteProblems, so the lowered severity is what ReportProblems shows.
        // mirrorsLack stays set, which is why the option is asked again below.
        if (options.allowMissingMirrors) problem.severity = Severity::Warning;
      }
    }
    ReportProblems(siteProblems, options.strict, out);
    if (StopsPublication(siteOnly, options.strict))
      throw SiteStepError("the site would have problems");
    if (mirrorsLack && !options.allowMissingMirrors) {
      throw SiteStepError(
          "a mirror lacks what the release needs (named above): copy those files there first "
          "(veyrmoor-patch build makes the same patch bytes from the same folder; or give the "
          "mirror's folder with --mirror-folder), or release with --allow-missing-mirrors and "
          "copy them right after (players fall back to the site meanwhile)");
    }

    PublishStaged(staged, site, added, err);
    // Only after the site has the new info.txt: a mirror's copy names the new version, and players
    // who fall back to the site must find it there too.
    CopyInfoToMirrorFolders(site, options.mirrorFolders, err);
    out << "released " << version << ": " << patchName << " (" << digest.size
        << " bytes), info.txt " << previous << "=" << version
        << "; copy the folder to the web server, patches first and info.txt last\n";
    return 0;
  } catch (const std::exception& error) {
    err << "veyrmoor-patch: " << error.what() << "; the site is unchanged\n";
    return 1;
  }
}

}  // namespace tools
