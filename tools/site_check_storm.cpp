#include <set>
#include <vector>

#include "platform/locale.h"
#include "tools/patch_check.h"
#include "tools/read_file.h"
#include "tools/site_check.h"
#include "update/server_info.h"
#include "update/site_address.h"

namespace fs = std::filesystem;

namespace {

bool IsName(std::string_view name, std::string_view wanted) {
  return platform::SameTextIgnoringCase(name, wanted);
}

void CheckSignature(const fs::path& file, const std::string& label, const platform::PublicKey& key,
                    Problems& problems) {
  std::optional<std::string> signature = ReadWholeFile(fs::path(file) += ".minisig");
  if (!signature) {
    problems.push_back({label, "has no signature " + label + ".minisig; players refuse it"});
    return;
  }
  try {
    platform::VerifyFile(file, *signature, key, label);
  } catch (const std::exception& error) {
    problems.push_back({label, error.what()});
  }
}

}  // namespace

Problems CheckSite(const fs::path& site, const std::optional<platform::PublicKey>& key) {
  Problems problems;
  std::optional<std::string> info = ReadWholeFile(site / "info.txt");
  if (!info) {
    problems.push_back(
        {"info.txt", "is missing: every player's start fails to load the server information"});
    return problems;
  }
  if (key) CheckSignature(site / "info.txt", "info.txt", *key, problems);

  ServerInfoList list;
  list.Load(*info);
  const std::vector<std::string>& lines = list.Lines();

  // Later lines with a name already seen are never looked at by the launcher.
  std::vector<std::string> names;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t equals = lines[i].find('=');
    if (equals == std::string::npos) continue;
    std::string name = lines[i].substr(0, equals);
    bool seen = false;
    for (const std::string& earlier : names) seen = seen || IsName(earlier, name);
    if (seen) {
      problems.push_back(
          {"info.txt:" + std::to_string(i + 1),
           "\"" + name + "\" was named on an earlier line; this line is never used"});
    } else {
      names.push_back(name);
    }
  }

  if (list.Value("server").empty()) {
    problems.push_back({"info.txt",
                        "has no \"server\" line (or it is empty): every player's realm "
                        "list would be written empty"});
  }
  const std::string latest = list.Value("version");
  if (latest.empty()) {
    problems.push_back({"info.txt",
                        "has no \"version\" line: every client is offered an update "
                        "to an empty version"});
  }

  // Walk the chain from every version the file names to "version".
  std::set<std::pair<std::string, std::string>> steps;
  for (const std::string& name : names) {
    if (IsName(name, "server") || IsName(name, "version") || latest.empty()) continue;
    std::string current = name;
    std::set<std::string> visited;
    while (current != latest) {
      if (!visited.insert(current).second) {
        problems.push_back({"info.txt", "the chain from " + name + " runs in a circle at " +
                                            current + " and never reaches " + latest});
        break;
      }
      std::string next = list.Value(current);
      if (next.empty()) {
        problems.push_back({"info.txt", "the chain from " + name + " stops at " + current +
                                            ": no line names the version after it, and it is not " +
                                            latest});
        break;
      }
      steps.insert({current, next});
      current = next;
    }
  }

  for (const auto& [from, to] : steps) {
    std::string tag = VersionTagOf(to);
    std::string patchName = "patch_" + tag + ".mpq";
    fs::path patch = site / patchName;
    if (!fs::is_regular_file(patch)) {
      problems.push_back({patchName, "is missing (the step " + from + " -> " + to + ")"});
    } else {
      Problems found = CheckPatch(patch, patchName);
      problems.insert(problems.end(), found.begin(), found.end());
      if (key) CheckSignature(patch, patchName, *key, problems);
    }
    std::string notes = "update_" + tag + ".html";
    if (!fs::is_regular_file(site / notes)) {
      problems.push_back(
          {notes, "is missing: players see an error page during the step " + from + " -> " + to});
    }
  }
  if (!fs::is_regular_file(site / "News.html")) {
    problems.push_back({"News.html", "is missing: every player's news page shows an error"});
  }
  return problems;
}
