#include <optional>
#include <vector>

#include "platform/locale.h"
#include "platform/mpq_archive.h"
#include "tools/patch_check.h"
#include "update/install_script.h"

namespace {

// Registry data of type 2 and 3 is read with the player's decimal separator, so a value can
// read on one player's machine and not on another's.
template <typename Reader>
std::vector<std::string> SeparatorsThatFail(std::string_view data, Reader read) {
  std::vector<std::string> failing;
  for (const char* separator : {".", ","}) {
    platform::SetUserNumberFormat({separator, ""});
    if (!read(data)) failing.push_back(separator);
  }
  platform::ResetUserNumberFormat();
  return failing;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

void CheckRegistryLine(const ScriptLine& line, const std::string& where, Problems& problems) {
  if (!ReadInteger(line.type)) {
    problems.push_back(
        {where, "type " + Quoted(line.type) + " is not a number; it counts as 0 and writes text"});
  }
  std::int32_t type = ReadScriptValueType(line.type);
  if (type < 0 || type > 4) {
    problems.push_back(
        {where, "type " + std::to_string(type) +
                    " writes nothing (the types are 0 to 4); only the key is created"});
    return;
  }
  if (type == 1 && !ReadInteger(line.data)) {
    problems.push_back({where, "data " + Quoted(line.data) + " is not an integer; -1 is stored"});
  }
  if (type == 2) {
    auto failing = SeparatorsThatFail(line.data, ReadBoolean);
    if (failing.size() == 2) {
      problems.push_back({where, "data " + Quoted(line.data) +
                                     " is not a boolean (true, false or a number); the install "
                                     "stops at this line"});
    } else if (!failing.empty()) {
      problems.push_back({where, "data " + Quoted(line.data) +
                                     " does not read where the decimal "
                                     "separator is " +
                                     Quoted(failing[0]) + "; the install stops there"});
    }
  }
  if (type == 3) {
    auto failing = SeparatorsThatFail(line.data, ReadDecimal);
    if (failing.size() == 2) {
      problems.push_back({where, "data " + Quoted(line.data) + " is not a number; 0.0 is stored"});
    } else if (!failing.empty()) {
      problems.push_back({where, "data " + Quoted(line.data) +
                                     " stores 0.0 where the decimal "
                                     "separator is " +
                                     Quoted(failing[0]) +
                                     "; write it without a decimal separator (e.g. 15E-1)"});
    }
  }
}

}  // namespace

Problems CheckPatch(const std::filesystem::path& patch, const std::string& label) {
  Problems problems;
  platform::MpqArchive archive = platform::MpqArchive::OpenForReading(patch);
  if (!archive.IsOpen()) {
    problems.push_back({label, "does not open as an MPQ archive: " + archive.Error()});
    return problems;
  }
  platform::MpqFile scriptFile = archive.OpenFile(InstallScript);
  if (!scriptFile.IsOpen()) {
    problems.push_back(
        {label, std::string("has no ") + InstallScript + ": every install of it fails (error 3)"});
    return problems;
  }
  std::vector<std::uint8_t> bytes;
  if (!scriptFile.ReadAll(bytes)) {
    problems.push_back(
        {label, std::string(InstallScript) + " cannot be read: " + scriptFile.Error()});
    return problems;
  }
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::vector<ScriptLine> lines = ParseInstallScript(text);
  std::string place = label + ":" + InstallScript;
  if (lines.empty()) {
    problems.push_back({place, "the script is empty: installing this patch changes nothing"});
  }

  bool archiveOpen = false;
  for (const ScriptLine& line : lines) {
    std::string where = place + ":" + std::to_string(line.number + 1);
    switch (line.kind) {
      case ScriptLine::Kind::SkippedBeforeHeader:
        problems.push_back({where, "skipped: it stands before the first section header"});
        break;
      case ScriptLine::Kind::UnknownHeader:
        problems.push_back({where, Quoted(line.text) +
                                       " is not a section header the launcher "
                                       "knows ([file], [update], [location], [reg]; exact case, "
                                       "nothing around); the lines after it are skipped"});
        break;
      case ScriptLine::Kind::SkippedAfterUnknownHeader:
        problems.push_back({where, "skipped: no section is current after an unknown header"});
        break;
      case ScriptLine::Kind::File:
        if (!archive.HasFile(line.name)) {
          problems.push_back({where, line.name.empty()
                                         ? "has no \"=\": the launcher looks for a file with an "
                                           "empty name, which the patch lacks (error 3)"
                                         : "the patch lacks " + Quoted(line.name) + " (error 3)"});
        }
        break;
      case ScriptLine::Kind::UpdateOpen:
        if (archiveOpen) {
          problems.push_back({where,
                              "opens an archive while another is open; the first is "
                              "never compacted"});
        }
        archiveOpen = true;
        break;
      case ScriptLine::Kind::UpdateClose:
        archiveOpen = false;
        break;
      case ScriptLine::Kind::UpdateAdd:
        if (!archive.HasFile(line.name)) {
          problems.push_back({where, "the patch lacks " + Quoted(line.name) + " (error 3)"});
        }
        if (!archiveOpen) {
          problems.push_back({where,
                              "adds nothing: no archive is open here (an \"open=\" line "
                              "must come first)"});
        }
        break;
      case ScriptLine::Kind::UpdateNothing:
        if (line.text == "open" || line.text == "close") {
          problems.push_back({where, Quoted(line.text) + " alone does nothing; write " +
                                         Quoted(line.text + "=...")});
        } else {
          problems.push_back({where,
                              "does nothing: an [update] line needs a name and an inner "
                              "name around its \"=\""});
        }
        break;
      case ScriptLine::Kind::Reg:
        CheckRegistryLine(line, where, problems);
        break;
      default:
        break;
    }
  }
  if (archiveOpen) {
    problems.push_back({place, "the last archive opened is never closed, so it is not compacted"});
  }
  return problems;
}
