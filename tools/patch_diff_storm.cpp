/*
 * Turns the difference between two client folder trees into a patch folder: the files to ship and
 * an install script that says where each one goes. DiffClients checks the paths, creates a staging
 * folder and hands it to a DiffRun, whose Walk recurses through the new tree, copies new and
 * changed files and sends changed MPQ archives to DiffArchive for an entry-by-entry comparison.
 * Each shipped item gets its unique patch name from PatchName, while its script line is collected
 * in memory. Script only joins the collected lines, so it has to run after Walk. The staging
 * folder takes its final name last, once the script is written and checked.
 */
#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/mpq/mpq_archive.h"
#include "tools/patch_check.h"
#include "tools/patch_diff.h"
#include "tools/read_file.h"
#include "update/install/install_script.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

// Scripts are written with Windows line ends: they are read on Windows players' machines and
// opened there by operators.
constexpr std::string_view kLineEnd = "\r\n";

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string Backslashed(const fs::path& relative) {
  std::string text = relative.generic_string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// Undoes Backslashed for the local file system: on Linux a backslash is an ordinary name
// character, so "Data\a.txt" unconverted would become one file instead of a file in a folder.
fs::path OnDisk(std::string_view backslashed) {
  std::string text(backslashed);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Archive names compare as the archive library compares them: ASCII letters folded, either
// slash.
std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/') c = '\\';
  }
  return folded;
}

bool IsArchiveName(const fs::path& file) { return FoldedName(file.extension().string()) == ".MPQ"; }

// What a script line can carry after its "=": no line end, no NUL, and no "%client%" of its
// own, which the launcher would replace.
bool Expressible(std::string_view text) {
  // The length 3 is spelled out because a view made from the bare literal would end at its NUL and
  // not search for it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos &&
         text.find("%client%") == std::string_view::npos;
}

// Two files' bytes, compared in pieces: clients hold files of several GB.
class ContentComparer {
 public:
  // Returns false at the first differing piece and throws when a file cannot be read. Both buffers
  // are shared by successive calls, so one comparer cannot serve two calls at once.
  bool Same(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::equivalent(a, b, error)) return true;  // a tree copied with hard links
    if (fs::file_size(a) != fs::file_size(b)) return false;
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    if (!first) throw std::runtime_error("cannot read " + a.string());
    if (!second) throw std::runtime_error("cannot read " + b.string());
    // A file of 2.5 MiB takes three rounds: the third read comes up short, which sets the stream's
    // fail state, yet its 524288 bytes are still compared before the loop ends. A file of exactly
    // 1 MiB takes a second round with 0 bytes.
    while (first && second) {
      first.read(first_.data(), static_cast<std::streamsize>(first_.size()));
      second.read(second_.data(), static_cast<std::streamsize>(second_.size()));
      if (first.bad() || second.bad()) {
        throw std::runtime_error("cannot read " + (first.bad() ? a : b).string());
      }
      if (first.gcount() != second.gcount() ||
          std::memcmp(first_.data(), second_.data(), static_cast<std::size_t>(first.gcount())) !=
              0) {
        return false;
      }
    }
    return true;
  }

 private:
  std::vector<char> first_ = std::vector<char>(1 << 20);
  std::vector<char> second_ = std::vector<char>(1 << 20);
};

void WriteBytes(const fs::path& file, const std::uint8_t* data, std::size_t size) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing flushes the last buffered bytes, so the check after it also catches a disk that fills
  // up at the end.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Collects everything one comparison produces: script lines, findings and the patch names already
// taken. The progress function is held by reference, so it must outlive the run.
class DiffRun {
 public:
  // The script's own name is reserved before any file is seen. A client file with that name in the
  // top folder then ships under a made-up name and is not overwritten when the script is written.
  DiffRun(const fs::path& oldClient, const fs::path& newClient, const fs::path& staging,
          const DiffProgress& progress)
      : old_(oldClient), new_(newClient), staging_(staging), progress_(progress) {
    Reserve(update::InstallScript);
  }

  void Walk(const fs::path& relative, bool inOld);
  std::string Script(const std::string& registryLines) const;
  Problems& Findings() { return problems_; }

 private:
  void Warn(const fs::path& where, const std::string& message) {
    AddProblem(problems_, Severity::Warning, where.string(), message);
  }
  void Tell(const std::string& what, const fs::path& relative) {
    if (progress_) progress_(what, relative.generic_string());
  }
  void AddFile(const fs::path& relative, const std::string& what);
  void DiffArchive(const fs::path& relative);
  std::string PatchName(const std::string& wanted);
  bool Usable(const std::string& name) const;
  void Reserve(const std::string& name);

  fs::path old_;
  fs::path new_;
  fs::path staging_;
  const DiffProgress& progress_;
  ContentComparer comparer_;
  std::vector<std::string> fileLines_;
  std::string updateBlocks_;
  Problems problems_;
  // Both sets hold folded names. usedFolders_ has each folder leading to a used name, so that a
  // later file cannot take a folder's place.
  std::set<std::string> usedNames_;
  std::set<std::string> usedFolders_;
  std::size_t generated_ = 0;
};

// Ships what the folder relative, empty for the root, holds in the new client that the old one
// lacks or has differently, and recurses into its folders. inOld tells whether the old client has
// this folder; without it everything below counts as added and the search for removed entries is
// skipped.
void DiffRun::Walk(const fs::path& relative, bool inOld) {
  const fs::path newFolder = relative.empty() ? new_ : new_ / relative;
  const fs::path oldFolder = relative.empty() ? old_ : old_ / relative;
  std::vector<fs::directory_entry> entries{fs::directory_iterator(newFolder),
                                           fs::directory_iterator()};
  // Directory iteration has no fixed order. Sorting makes the script's lines and the made-up
  // numbers come out the same on every run.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  if (entries.empty() && !inOld && !relative.empty()) {
    Warn(newFolder,
         "is an empty folder new in the client: a script makes folders only for "
         "the files it writes, so it is not made");
  }
  std::set<fs::path> newNames;
  for (const fs::directory_entry& entry : entries) {
    const fs::path name = entry.path().filename();
    const fs::path inner = relative.empty() ? name : relative / name;
    // Recorded before the checks below, so an entry refused with a warning is not reported as
    // removed as well.
    newNames.insert(name);
    const fs::file_status status = entry.symlink_status();
    std::error_code error;
    const fs::file_status oldStatus =
        inOld ? fs::symlink_status(old_ / inner, error) : fs::file_status(fs::file_type::not_found);
    const bool oldExists = fs::exists(oldStatus);
    if (fs::is_symlink(status)) {
      Warn(entry.path(), "is a symbolic link: it is neither followed nor shipped");
    } else if (name.string().find('\\') != std::string::npos) {
      Warn(entry.path(),
           "has a backslash in its name, which players' launchers read as a "
           "folder: it is not shipped");
    } else if (fs::is_directory(status)) {
      if (oldExists && !fs::is_directory(oldStatus)) {
        Warn(entry.path(),
             "is a file in the old client and a folder in the new one: a script "
             "cannot remove the file, so nothing in the folder is shipped");
      } else {
        Walk(inner, oldExists);
      }
    } else if (fs::is_regular_file(status)) {
      if (!oldExists) {
        AddFile(inner, "added");
      } else if (fs::is_directory(oldStatus)) {
        Warn(entry.path(),
             "is a folder in the old client and a file in the new one: a script "
             "cannot remove the folder, so the file is not shipped");
      } else if (!fs::is_regular_file(oldStatus)) {
        // The old entry is something else, such as a symbolic link, so the new file is shipped
        // whole without comparing contents, archives included.
        AddFile(inner, "changed");
      } else if (!comparer_.Same(old_ / inner, entry.path())) {
        if (IsArchiveName(name)) {
          DiffArchive(inner);
        } else {
          AddFile(inner, "changed");
        }
      }
    } else {
      Warn(entry.path(), "is neither a file nor a folder: it is not shipped");
    }
  }
  // A folder absent from the old client has nothing to lose, and iterating over it would throw.
  if (!inOld) return;
  std::vector<fs::path> removed;
  for (const auto& entry : fs::directory_iterator(oldFolder)) {
    if (!newNames.count(entry.path().filename())) removed.push_back(entry.path());
  }
  std::sort(removed.begin(), removed.end());
  for (const fs::path& gone : removed) {
    Warn(gone, std::string(fs::is_directory(fs::symlink_status(gone)) ? "(a folder) " : "") +
                   "is in the old client but not in the new one: a script cannot remove it, so "
                   "it stays on players' disks");
  }
}

void DiffRun::AddFile(const fs::path& relative, const std::string& what) {
  const std::string path = Backslashed(relative);
  if (!Expressible(path)) {
    Warn(new_ / relative,
         "its name cannot stand in a script line (a line end, a NUL or "
         "\"%client%\" in it): it is not shipped");
    return;
  }
  // The name is taken only after the check above, so a refused file does not use one up. For
  // "a=b.txt" the line becomes "~diff\1=%client%\a=b.txt", if no made-up name was needed before.
  const std::string name = PatchName(path);
  fs::path copy = staging_ / OnDisk(name);
  fs::create_directories(copy.parent_path());
  fs::copy_file(new_ / relative, copy);
  fileLines_.push_back(name + "=%client%\\" + path);
  Tell(what, relative);
}

// Ships just the entries that are new or whose bytes differ, as one open/close block. An archive
// that cannot be opened or has no listfile goes to AddFile instead, and a failure to open or read
// a new entry throws, which ends the whole diff.
void DiffRun::DiffArchive(const fs::path& relative) {
  const std::string path = Backslashed(relative);
  platform::MpqArchive before = platform::MpqArchive::OpenForReading(old_ / relative);
  platform::MpqArchive after = platform::MpqArchive::OpenForReading(new_ / relative);
  if (!before.IsOpen() || !after.IsOpen()) {
    Warn(new_ / relative,
         "does not open as an MPQ archive in the " + std::string(before.IsOpen() ? "new" : "old") +
             " client (" + (before.IsOpen() ? after : before).Error() + "): it is shipped whole");
    AddFile(relative, "changed");
    return;
  }
  // Without a listfile an archive does not say the names of its entries, and only named
  // entries can be compared or added.
  if (!before.HasFile("(listfile)") || !after.HasFile("(listfile)")) {
    Warn(new_ / relative, "has no listfile in the " +
                              std::string(before.HasFile("(listfile)") ? "new" : "old") +
                              " client, so its entries cannot be named: it is shipped whole");
    AddFile(relative, "changed");
    return;
  }
  // Tested after the two whole-file cases because AddFile makes the same test and gives its own
  // warning.
  if (!Expressible(path)) {
    Warn(new_ / relative, "its name cannot stand in a script line: it is not shipped");
    return;
  }

  std::string lines;
  for (const std::string& entry : after.ListFiles()) {
    if (entry.empty() || entry[0] == '(') continue;  // the library keeps its own files itself
    if (!Expressible(entry)) {
      Warn(new_ / relative, "entry " + Quoted(entry) +
                                " cannot stand in a script line (\"%client%\" in its name): it "
                                "is not shipped");
      continue;
    }
    platform::MpqFile changed = after.OpenFile(entry);
    if (!changed.IsOpen()) {
      throw std::runtime_error("cannot open " + entry + " in " + (new_ / relative).string() + ": " +
                               changed.Error());
    }
    std::vector<std::uint8_t> bytes;
    bool read = false;
    // Reads the new entry on demand: when sizes differ the old one need not be read at all, and
    // the read flag keeps the entry from being read twice.
    auto readNew = [&] {
      read = true;
      if (!changed.ReadAll(bytes)) {
        throw std::runtime_error("cannot read " + entry + " in " + (new_ / relative).string() +
                                 ": " + changed.Error());
      }
    };
    std::string what = "added";
    if (before.HasFile(entry)) {
      platform::MpqFile original = before.OpenFile(entry);
      what = "changed";
      if (original.IsOpen() && original.Size() == changed.Size()) {
        // One entry of each side in memory at a time, never the archive.
        std::vector<std::uint8_t> old;
        readNew();
        // An old entry that fails to open or read cannot be proved equal, so the new one is
        // shipped as changed.
        if (original.ReadAll(old) && old == bytes) continue;
      }
    }
    if (!read) readNew();
    const std::string name = PatchName(path + "\\" + entry);
    WriteBytes(staging_ / OnDisk(name), bytes.data(), bytes.size());
    lines += name + "=" + entry + std::string(kLineEnd);
    Tell(what, relative / OnDisk(entry));
  }
  for (const std::string& entry : before.ListFiles()) {
    if (entry.empty() || entry[0] == '(' || after.HasFile(entry)) continue;
    Warn(new_ / relative, "entry " + Quoted(entry) +
                              " is in the old archive but not in the new one: a script cannot "
                              "remove it, so it stays in players' archives");
  }
  if (lines.empty()) {
    AddProblem(problems_, Severity::Note, (new_ / relative).string(),
               "differs from the old archive only in how it is laid out; its entries are the "
               "same");
    return;
  }
  updateBlocks_ +=
      "open=%client%\\" + path + std::string(kLineEnd) + lines + "close=" + std::string(kLineEnd);
}

// The name a file gets inside the patch: its own path where that can stand before a line's
// "=" and does not clash with another, else a made-up one.
std::string DiffRun::PatchName(const std::string& wanted) {
  // The counter rises with every try, so the loop moves past a made-up name that a client file
  // already took. Reserving the result at once keeps a later call from returning it again.
  std::string name = wanted;
  while (!Usable(name)) name = "~diff\\" + std::to_string(++generated_);
  Reserve(name);
  return name;
}

bool DiffRun::Usable(const std::string& name) const {
  if (name.empty() || name[0] == '[' ||
      name.find_first_of(std::string_view("=:\r\n\0", 5)) != std::string::npos) {
    return false;
  }
  const std::string folded = FoldedName(name);
  // Checks each folder prefix in turn: for "DATA\B\C.TXT" that is "DATA", then "DATA\B", then the
  // full name after the loop. Empty parts come from a leading, trailing or doubled slash, and ".."
  // would step out of the staging folder.
  std::size_t start = 0;
  while (true) {
    std::size_t end = folded.find('\\', start);
    std::string_view part = std::string_view(folded).substr(
        start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) break;
    if (usedNames_.count(folded.substr(0, end))) return false;  // a file where a folder goes
    start = end + 1;
  }
  return !usedNames_.count(folded) && !usedFolders_.count(folded);
}

void DiffRun::Reserve(const std::string& name) {
  const std::string folded = FoldedName(name);
  usedNames_.insert(folded);
  for (std::size_t slash = folded.find('\\'); slash != std::string::npos;
       slash = folded.find('\\', slash + 1)) {
    usedFolders_.insert(folded.substr(0, slash));
  }
}

std::string DiffRun::Script(const std::string& registryLines) const {
  std::string script;
  if (!fileLines_.empty()) {
    script += "[file]" + std::string(kLineEnd);
    for (const std::string& line : fileLines_) script += line + std::string(kLineEnd);
  }
  if (!updateBlocks_.empty()) script += "[update]" + std::string(kLineEnd) + updateBlocks_;
  if (!registryLines.empty()) script += "[reg]" + std::string(kLineEnd) + registryLines;
  return script;
}

// The operator's registry lines, with or without their own "[reg]" header.
std::string RegistryLines(const fs::path& file) {
  std::optional<std::string> text = ReadWholeFile(file);
  if (!text) throw std::runtime_error("cannot read " + file.string());
  std::string lines;
  std::vector<std::string> all = update::InstallScriptLines(*text);
  for (std::size_t i = 0; i < all.size(); ++i) {
    // "[reg]" is accepted as the very first line only; anywhere else it counts as another section
    // and throws.
    if (all[i].empty() || (i == 0 && all[i] == "[reg]")) continue;
    if (all[i][0] == '[') {
      throw std::runtime_error(file.string() + ":" + std::to_string(i + 1) + ": " + Quoted(all[i]) +
                               " would begin another section; --reg takes [reg] lines only");
    }
    lines += all[i] + std::string(kLineEnd);
  }
  return lines;
}

// Removes the unfinished folder unless the run completes.
class StagingFolder {
 public:
  explicit StagingFolder(fs::path path) : path_(std::move(path)) {}
  ~StagingFolder() {
    std::error_code ignored;
    if (!kept_) fs::remove_all(path_, ignored);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const fs::path& Path() const { return path_; }
  void Keep() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

}  // namespace

Problems DiffClients(const fs::path& oldClient, const fs::path& newClient, const fs::path& out,
                     const DiffOptions& options, const DiffProgress& progress) {
  for (const fs::path& folder : {oldClient, newClient}) {
    if (!fs::is_directory(folder)) throw std::runtime_error(folder.string() + " is not a folder");
  }
  for (const fs::path& folder : {oldClient, newClient}) {
    // The walk would meet the patch folder as it grows.
    const fs::path inside = fs::weakly_canonical(out).lexically_relative(fs::canonical(folder));
    // With the client at "/c/new", "/c/new/p" gives "p" and is refused, while "/c/p" gives "../p"
    // and passes. The client folder itself gives "." and is refused too.
    if (!inside.empty() && *inside.begin() != "..") {
      throw std::runtime_error(out.string() + " lies inside " + folder.string() +
                               "; write the patch folder elsewhere");
    }
  }
  if (fs::exists(fs::symlink_status(out))) {
    throw std::runtime_error(out.string() + " already exists; diff writes a new patch folder");
  }
  const std::string registryLines =
      options.registryLines ? RegistryLines(*options.registryLines) : std::string();

  fs::path partial = out;
  partial += ".partial";
  if (fs::exists(fs::symlink_status(partial))) {
    throw std::runtime_error(partial.string() +
                             " is in the way (left by an interrupted diff?); remove it first");
  }
  fs::create_directories(partial);
  // The guard is made only after partial was found absent, so what it deletes on failure is this
  // run's own work.
  StagingFolder staging(partial);

  DiffRun run(oldClient, newClient, partial, progress);
  run.Walk({}, true);
  const std::string script = run.Script(registryLines);
  WriteBytes(partial / update::InstallScript, reinterpret_cast<const std::uint8_t*>(script.data()),
             script.size());
  Problems problems = std::move(run.Findings());
  // The check looks up files in the staging folder but names the final path in its findings.
  // Errors it finds are returned to the caller and do not stop the rename.
  Problems checked = CheckScript(
      script, (out / update::InstallScript).string(), [&partial](const std::string& name) {
        std::error_code error;
        return !name.empty() && fs::is_regular_file(partial / OnDisk(name), error);
      });
  problems.insert(problems.end(), checked.begin(), checked.end());
  // Keep comes after the rename: if that throws, the guard still removes the staging folder.
  fs::rename(partial, out);
  staging.Keep();
  return problems;
}

}  // namespace tools
