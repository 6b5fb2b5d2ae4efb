/*
 * Goes through an install script without installing anything: CheckPatch opens the archive, takes
 * out the script and hands its text to CheckScript, which parses it and walks the lines in order,
 * gathering findings instead of stopping at the first. Files in the patch are looked up through a
 * callback, so the script check itself needs no archive. The one state carried from line to line
 * is whether an archive is open. Registry values are tried with the update code's own readers,
 * under both decimal separators where the separator matters.
 */
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "platform/mpq/mpq_archive.h"
#include "platform/text/locale.h"
#include "tools/patch_check.h"
#include "update/install/install_script.h"

namespace tools {

namespace {

// Registry data of type 2 and 3 is read with the player's decimal separator, so a value can
// read on one player's machine and not on another's.
template <typename Reader>
std::vector<std::string> SeparatorsThatFail(std::string_view data, Reader read) {
  // Holds the separators under which the reader gave no value: empty means the data reads with
  // both, two entries that it reads with neither, one that it depends on the player's machine. If
  // "1.5" reads only with a point, the result is {","}.
  std::vector<std::string> failing;
  for (const char* separator : {".", ","}) {
    platform::SetUserNumberFormat({separator, ""});
    if (!read(data)) failing.push_back(separator);
  }
  // The number format outlives this function's own variables, so it is put back before anything
  // else reads a number.
  platform::ResetUserNumberFormat();
  return failing;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

void CheckRegistryLine(const update::ScriptLine& line, const std::string& where,
                       Problems& problems) {
  // Reported without returning: the type is still taken from ReadScriptValueType below, and the 0
  // named in the message is a type whose data has no check here.
  if (!update::ReadInteger(line.type)) {
    AddProblem(problems, Severity::Error, where,
               "type " + Quoted(line.type) + " is not a number; it counts as 0 and writes text");
  }
  std::int32_t type = update::ReadScriptValueType(line.type);
  // Outside 0 to 4 no value is written, so the data is not worth checking and the function ends
  // here. Types 0 and 4 go on but draw no finding, since just 1, 2 and 3 have rules for their
  // data.
  if (type < 0 || type > 4) {
    AddProblem(problems, Severity::Error, where,
               "type " + std::to_string(type) +
                   " writes nothing (the types are 0 to 4); only the key is created");
    return;
  }
  if (type == 1 && !update::ReadInteger(line.data)) {
    AddProblem(problems, Severity::Error, where,
               "data " + Quoted(line.data) + " is not an integer; -1 is stored");
  }
  if (type == 2) {
    auto failing = SeparatorsThatFail(line.data, update::ReadBoolean);
    // Both separators failing means the text itself is wrong. A single entry is the separator that
    // breaks it, which is why failing[0] can be named in the message below.
    if (failing.size() == 2) {
      AddProblem(problems, Severity::Error, where,
                 "data " + Quoted(line.data) +
                     " is not a boolean (true, false or a number); the install stops at this line");
    } else if (!failing.empty()) {
      AddProblem(problems, Severity::Error, where,
                 "data " + Quoted(line.data) + " does not read where the decimal separator is " +
                     Quoted(failing[0]) + "; the install stops there");
    }
  }
  if (type == 3) {
    auto failing = SeparatorsThatFail(line.data, update::ReadDecimal);
    if (failing.size() == 2) {
      AddProblem(problems, Severity::Error, where,
                 "data " + Quoted(line.data) + " is not a number; 0.0 is stored");
    } else if (!failing.empty()) {
      // Every player whose separator is the other one gets 0.0: a warning, as it may still be
      // meant for one country's players, so --strict fails it and a plain check does not.
      AddProblem(problems, Severity::Warning, where,
                 "data " + Quoted(line.data) + " stores 0.0 where the decimal separator is " +
                     Quoted(failing[0]) + "; written without one (e.g. 15E-1) it reads everywhere");
    }
  }
}

// Why a file target or an archive path lies outside the client's folder; nullopt when it
// stays inside. Such a target may be meant (a shared folder), but is more often a slip.
std::optional<std::string> LeavesClient(std::string_view path) {
  constexpr std::string_view kClient = "%client%\\";
  // The prefix must match exactly, letter case and backslash included, so "%client%/Data" is
  // reported as not beginning with it. substr stops at the end of a path shorter than the prefix,
  // so a short or empty path compares unequal without a length check.
  if (path.substr(0, kClient.size()) != kClient) {
    bool absolute = (!path.empty() && (path[0] == '\\' || path[0] == '/')) ||
                    (path.size() >= 2 && path[1] == ':');
    return absolute ? "it is an absolute path"
                    : "it does not begin with %client%\\, so it lies under the launcher's own "
                      "folder";
  }
  std::size_t start = kClient.size();
  // Walks the parts between separators of either kind. For "%client%\Data\..\a.txt" it starts at
  // 9, reads "Data" up to 13, then finds ".." at 14 and reports it; depth is not counted, so it
  // does not matter that the path comes back inside. The whole part is compared, so "..old"
  // passes. After the last part start becomes size() + 1, which ends the loop before substr could
  // throw.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return "it climbs out with \"..\"";
    start = end + 1;
  }
  return std::nullopt;
}

void CheckStaysInClient(std::string_view path, const std::string& where, Problems& problems) {
  if (auto reason = LeavesClient(path)) {
    AddProblem(problems, Severity::Warning, where,
               Quoted(path) + " leaves the client's folder: " + *reason);
  }
}

// A line before the first header that was plainly meant to run: a header behind a byte-order
// mark or a blank, or a directive. A title line is neither.
// A target the launcher or its news program may be running from: the launcher's own programs
// (on Linux they have no extension) and any Windows program or library.
bool TargetsAProgram(std::string_view target) {
  // Cuts the target down to its last part, which is then put in lower case:
  // "%client%\Bin\Game.EXE" becomes "game.exe" and matches by its ending, while the two
  // extensionless names must match whole. A target without a separator is used from its start.
  const std::size_t slash = target.find_last_of("\\/");
  std::string name(target.substr(slash == std::string_view::npos ? 0 : slash + 1));
  // tolower is undefined for negative values other than EOF, which a plain char above 127 can
  // give, hence the cast to unsigned char first.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "veyrmoor-launcher" || name == "veyrmoor-news" || name.ends_with(".exe") ||
         name.ends_with(".dll");
}

bool LooksMeantToRun(std::string_view text) {
  std::string_view rest = text;
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
  // The bracket is looked for once the byte-order mark and blanks are gone, the equals sign
  // anywhere in the untouched text. So "[file]" behind a mark and "a=b" give true, and "Patch 84"
  // gives false.
  return (!rest.empty() && rest[0] == '[') || text.find('=') != std::string_view::npos;
}

}  // namespace

// Findings come in script order, with those about the script as a whole added at the end. hasFile
// must be callable: it is asked for each [file] line and each archive addition, an empty name
// included.
Problems CheckScript(std::string_view script, const std::string& place,
                     const PatchHasFile& hasFile) {
  Problems problems;
  std::vector<update::ScriptLine> lines = update::ParseInstallScript(script);
  if (lines.empty()) {
    AddProblem(problems, Severity::Warning, place,
               "the script is empty: installing this patch changes nothing");
  }

  // A single flag, not a count: the lines open, open, close draw a warning at the second open and
  // none at the end, because one close clears it.
  bool archiveOpen = false;
  for (const update::ScriptLine& line : lines) {
    // Parsed line numbers start at 0 and reported ones at 1, so number 4 is shown as ":5".
    std::string where = place + ":" + std::to_string(line.number + 1);
    switch (line.kind) {
      case update::ScriptLine::Kind::SkippedBeforeHeader:
        if (LooksMeantToRun(line.text)) {
          // A header behind a byte-order mark, or a directive: meant to run, yet skipped.
          AddProblem(problems, Severity::Error, where,
                     Quoted(line.text) +
                         " is skipped: no section is current before the first header (one that "
                         "begins with \"[\" as its very first byte)");
        } else {
          AddProblem(problems, Severity::Warning, where,
                     "skipped: it stands before the first section header");
        }
        break;
      case update::ScriptLine::Kind::UnknownHeader:
        AddProblem(problems, Severity::Error, where,
                   Quoted(line.text) +
                       " is not a section header the launcher knows ([file], [update], "
                       "[location], [reg]; exact case, nothing around); the lines after it are "
                       "skipped");
        break;
      case update::ScriptLine::Kind::SkippedAfterUnknownHeader:
        AddProblem(problems, Severity::Error, where,
                   "skipped: no section is current after an unknown header");
        break;
      case update::ScriptLine::Kind::File:
        if (!hasFile(line.name)) {
          AddProblem(problems, Severity::Error, where,
                     line.name.empty() ? "has no \"=\": the launcher looks for a file with an "
                                         "empty name, which the patch lacks (error 3)"
                                       : "the patch lacks " + Quoted(line.name) + " (error 3)");
        }
        // A missing file does not end the case; the target is judged as well, so one line can
        // bring an error, a warning and a note.
        CheckStaysInClient(line.value, where, problems);
        if (TargetsAProgram(line.value)) {
          AddProblem(problems, Severity::Note, where,
                     Quoted(line.value) +
                         " is a program file: where the launcher or its news program runs from "
                         "it, the old file is set aside and replaced, and a replaced launcher "
                         "restarts into the new one after the install");
        }
        break;
      case update::ScriptLine::Kind::UpdateOpen:
        if (archiveOpen) {
          AddProblem(problems, Severity::Warning, where,
                     "opens an archive while another is open; the first is never compacted");
        }
        archiveOpen = true;
        CheckStaysInClient(line.value, where, problems);
        break;
      case update::ScriptLine::Kind::UpdateClose:
        archiveOpen = false;
        break;
      case update::ScriptLine::Kind::UpdateAdd:
        if (!hasFile(line.name)) {
          AddProblem(problems, Severity::Error, where,
                     "the patch lacks " + Quoted(line.name) + " (error 3)");
        }
        // Tested apart from the missing file, so one line can earn both errors. Order counts: an
        // addition is reported even when an archive is opened further down.
        if (!archiveOpen) {
          AddProblem(problems, Severity::Error, where,
                     "adds nothing: no archive is open here (an \"open=\" line must come first)");
        }
        break;
      case update::ScriptLine::Kind::UpdateNothing:
        // The text is compared whole, so a bare "open" or "close" gets the advice to add "=...",
        // and other lines of this kind get the general message.
        if (line.text == "open" || line.text == "close") {
          AddProblem(
              problems, Severity::Error, where,
              Quoted(line.text) + " alone does nothing; write " + Quoted(line.text + "=..."));
        } else {
          AddProblem(problems, Severity::Error, where,
                     "does nothing: an [update] line needs a name and an inner name around its "
                     "\"=\"");
        }
        break;
      case update::ScriptLine::Kind::Reg:
        CheckRegistryLine(line, where, problems);
        break;
      default:
        break;
    }
  }
  // This belongs to no single line, so the place is given without a line number.
  if (archiveOpen) {
    AddProblem(problems, Severity::Warning, place,
               "the last archive opened is never closed, so it is not compacted");
  }
  return problems;
}

// Each step needs the one before it, so a failure to open the archive, find the script or read it
// is returned at once as the sole finding. CheckScript runs only when all three have worked.
Problems CheckPatch(const std::filesystem::path& patch, const std::string& label) {
  Problems problems;
  platform::MpqArchive archive = platform::MpqArchive::OpenForReading(patch);
  if (!archive.IsOpen()) {
    AddProblem(problems, Severity::Error, label,
               "does not open as an MPQ archive: " + archive.Error());
    return problems;
  }
  platform::MpqFile scriptFile = archive.OpenFile(update::InstallScript);
  if (!scriptFile.IsOpen()) {
    AddProblem(
        problems, Severity::Error, label,
        std::string("has no ") + update::InstallScript + ": every install of it fails (error 3)");
    return problems;
  }
  std::vector<std::uint8_t> bytes;
  if (!scriptFile.ReadAll(bytes)) {
    AddProblem(problems, Severity::Error, label,
               std::string(update::InstallScript) + " cannot be read: " + scriptFile.Error());
    return problems;
  }
  // The view borrows bytes and the callback borrows archive, so both must stay alive until
  // CheckScript returns.
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return CheckScript(text, label + ":" + update::InstallScript,
                     [&archive](const std::string& name) { return archive.HasFile(name); });
}

}  // namespace tools
