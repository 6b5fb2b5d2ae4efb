#include "tools/launcher_package.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <system_error>

#include "platform/net/http.h"
#include "platform/trust/signature.h"
#include "platform/trust/signature_fetch.h"
#include "tools/png_check.h"
#include "tools/read_file.h"
#include "update/controller/launcher_view.h"
#include "update/settings/launcher_config.h"
#include "update/site/site_address.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

class PackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The base64 line of a key given as a .pub file or as the line itself.
std::string KeyLine(const std::string& argument) {
  const std::string text = ReadWholeFile(argument).value_or(argument);
  try {
    platform::ParsePublicKey(text);
  } catch (const platform::SignatureError&) {
    throw PackageError("--public-key " + argument +
                       ": not a minisign public key (a .pub file or its base64 line)");
  }
  // The last line that is not blank is the key, whether a comment line stands before it.
  std::string line;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string candidate = text.substr(start, end - start);
    while (!candidate.empty() &&
           (candidate.back() == '\r' || candidate.back() == ' ' || candidate.back() == '\t')) {
      candidate.pop_back();
    }
    candidate.erase(0, candidate.find_first_not_of(" \t"));
    if (!candidate.empty()) line = candidate;
    start = end + 1;
  }
  return line;
}

// "Pictures\bcg.png" -> "bcg.png"
std::string PictureName(const char* launcherPath) {
  const std::string path = launcherPath;
  return path.substr(path.rfind('\\') + 1);
}

// The skin's pictures: every one the window loads must be there, under its own name, and
// decode; other pictures in the folder (for the news page, say) go along when they decode too.
std::vector<fs::path> SkinPictures(const fs::path& skin) {
  std::error_code error;
  if (!fs::is_directory(skin, error)) {
    throw PackageError("--skin " + skin.string() + ": no such folder");
  }
  std::map<std::string, std::string> needed;  // lower case -> the window's own name
  for (const char* picture : update::kSkinPictures)
    needed[Lower(PictureName(picture))] = PictureName(picture);
  // Pictures the window loads when a skin has them; their names count as much.
  std::map<std::string, std::string> named = needed;
  named[Lower(PictureName(update::kNewsOfflinePicture))] = PictureName(update::kNewsOfflinePicture);
  std::set<std::string> found;
  std::vector<std::string> problems;
  std::vector<fs::path> pictures;
  for (const fs::directory_entry& entry : fs::directory_iterator(skin)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || Lower(entry.path().extension().string()) != ".png") continue;
    found.insert(Lower(name));
    const auto wanted = named.find(Lower(name));
    if (wanted != named.end() && wanted->second != name) {
      // Players' file systems on Linux tell letter case apart.
      problems.push_back(entry.path().string() + " must be named " + wanted->second);
    }
    try {
      CheckPng(entry.path());
      pictures.push_back(entry.path());
    } catch (const std::runtime_error& why) {
      problems.push_back(entry.path().string() + " " + why.what());
    }
  }
  for (const auto& [lower, name] : needed) {
    if (!found.contains(lower)) {
      problems.push_back((skin / name).string() + " is missing (the window loads it)");
    }
  }
  if (!problems.empty()) {
    std::string text = "the skin is not complete:";
    for (const std::string& problem : problems) text += "\n  " + problem;
    throw PackageError(text);
  }
  std::sort(pictures.begin(), pictures.end());
  return pictures;
}

// The skin's pictures drawn for another language than its own, in a folder named as the
// language (en/ActU.png): each one a picture the window loads, and decoding. The window shows
// them in that language; a picture missing there is the skin's own.
std::vector<fs::path> SkinPicturesInLanguages(const fs::path& skin) {
  std::set<std::string> names;
  for (const char* picture : update::kSkinPictures) names.insert(PictureName(picture));
  std::vector<std::string> problems;
  std::vector<fs::path> pictures;
  for (const std::string& language : update::Languages()) {
    std::error_code error;
    if (language == "ru" || !fs::is_directory(skin / language, error)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(skin / language)) {
      if (!entry.is_regular_file() || Lower(entry.path().extension().string()) != ".png") continue;
      if (!names.contains(entry.path().filename().string())) {
        problems.push_back(entry.path().string() + " is no picture the window loads");
        continue;
      }
      try {
        CheckPng(entry.path());
        pictures.push_back(fs::path(language) / entry.path().filename());
      } catch (const std::runtime_error& why) {
        problems.push_back(entry.path().string() + " " + why.what());
      }
    }
  }
  if (!problems.empty()) {
    std::string text = "the skin's pictures for other languages are wrong:";
    for (const std::string& problem : problems) text += "\n  " + problem;
    throw PackageError(text);
  }
  std::sort(pictures.begin(), pictures.end());
  return pictures;
}

bool IsLauncherProgram(const fs::path& folder) {
  std::error_code error;
  return fs::is_regular_file(folder / "veyrmoor-launcher", error) ||
         fs::is_regular_file(folder / "veyrmoor-launcher.exe", error);
}

// What goes into the package from the program's folder, and whether it is a Windows one.
struct Program {
  fs::path folder;
  bool whole = false;  // copy the folder as it is (a deployment folder)
  bool windows = false;
};

Program FindProgram(const PackageOptions& options) {
  Program program;
  if (options.program) {
    program.folder = *options.program;
    program.whole = true;
    if (!IsLauncherProgram(program.folder)) {
      throw PackageError("--program " + program.folder.string() +
                         ": holds neither veyrmoor-launcher nor veyrmoor-launcher.exe");
    }
  } else {
    for (const fs::path& folder : {options.toolFolder, options.toolFolder.parent_path()}) {
      if (IsLauncherProgram(folder)) {
        program.folder = folder;
        break;
      }
    }
    if (program.folder.empty()) {
      throw PackageError("no veyrmoor-launcher beside veyrmoor-patch (in " +
                         options.toolFolder.string() +
                         " or the folder above); say where with "
                         "--program FOLDER");
    }
  }
  std::error_code error;
  program.windows = fs::is_regular_file(program.folder / "veyrmoor-launcher.exe", error);
  return program;
}

void CopyProgram(const Program& program, const fs::path& to) {
  if (!program.whole) {
    for (const char* name :
         {"veyrmoor-launcher", "veyrmoor-news", "veyrmoor-launcher.exe", "veyrmoor-news.exe"}) {
      std::error_code error;
      if (fs::is_regular_file(program.folder / name, error)) {
        fs::copy_file(program.folder / name, to / name);
      }
    }
    return;
  }
  // A deployment folder whole, but not an earlier package's own parts.
  for (const fs::directory_entry& entry : fs::directory_iterator(program.folder)) {
    const std::string name = Lower(entry.path().filename().string());
    if (name == "veyrmoor.conf" || name == "pictures" || name == "patches") continue;
    fs::copy(entry.path(), to / entry.path().filename(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
}

// Starts the launcher in its own folder, wherever the player unpacked it: %k is the entry's
// own path. The command is quoted as the desktop entry format asks (within double quotes,
// backslash before " ` $ \), and then its backslashes are doubled as in every value there.
constexpr char kDesktopEntry[] =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Veyrmoor Client\n"
    "Comment=Updates and starts the game\n"
    "Exec=sh -c \"cd \\\\\"\\\\$(dirname \\\\\"\\\\$1\\\\\")\\\\\" && exec ./veyrmoor-launcher\" "
    "sh %k\n"
    "Terminal=false\n"
    "Categories=Game;\n";

void CheckSite(const update::SiteAddress& site, const platform::TrustedKeys& keys,
               std::ostream& err) {
  const std::string url = site.Url() + "info.txt";
  try {
    platform::HttpClient client;
    platform::MemorySink info;
    client.Get(url, info);
    const platform::VerifiedSignature signature = platform::VerifyBytes(
        info.Data(), platform::FetchSignature(client, url, "info.txt"), keys, "info.txt");
    platform::RequireSignedFile(signature, "info.txt", "info.txt");
    if (!signature.timestamp) {
      throw platform::SignatureError("the signature of info.txt has no timestamp");
    }
    err << "checked " << url << ": signed " << platform::SignatureTimeText(*signature.timestamp)
        << "\n";
  } catch (const platform::HttpError& error) {
    throw PackageError("--check-site: " + url + ": " + error.TypeName() + ": " + error.what());
  } catch (const platform::SignatureError& error) {
    throw PackageError("--check-site: " + url + ": " + error.what());
  }
}

void ListTree(const fs::path& folder, const std::string& indent, std::ostream& out) {
  std::vector<fs::directory_entry> entries(fs::directory_iterator(folder), {});
  std::sort(entries.begin(), entries.end());
  for (const fs::directory_entry& entry : entries) {
    out << indent << entry.path().filename().string();
    if (entry.is_directory()) {
      out << "/\n";
      ListTree(entry.path(), indent + "  ", out);
    } else {
      out << "\n";
    }
  }
}

}  // namespace

int PackageLauncher(const PackageOptions& options, std::ostream& out, std::ostream& err) {
  fs::path building;
  try {
    update::SiteAddress site;
    try {
      site = update::ParseSiteAddress(options.site);
    } catch (const std::invalid_argument& why) {
      throw PackageError("--site " + options.site + ": " + why.what());
    }
    if (options.publicKeys.empty()) {
      throw PackageError(
          "--public-key is needed: a launcher that trusts no key installs whatever "
          "the network sends");
    }
    std::vector<std::string> keyLines;
    for (const std::string& key : options.publicKeys) keyLines.push_back(KeyLine(key));
    const std::string configText =
        update::LauncherConfigText(site, keyLines, options.manualDownload);
    // Read back as the launcher will: what the launcher would refuse is refused here.
    update::UpdateConfig config;
    try {
      config = update::ParseLauncherConfig(configText, update::UpdateConfig{},
                                           update::kLauncherConfigName);
    } catch (const update::ConfigError& error) {
      throw PackageError(std::string(error.what()));
    }
    const std::vector<fs::path> pictures = SkinPictures(options.skin);
    const std::vector<fs::path> translatedPictures = SkinPicturesInLanguages(options.skin);
    const Program program = FindProgram(options);
    if (options.checkSite) CheckSite(config.site, config.keys, err);

    std::error_code error;
    if (fs::exists(options.out, error) && !fs::is_empty(options.out, error)) {
      throw PackageError(options.out.string() + " exists and is not empty");
    }
    // Made beside its place and moved there at the end: a package that fails leaves nothing.
    building = options.out;
    building += ".packaging";
    fs::remove_all(building);
    fs::create_directories(building / "Pictures");
    fs::create_directory(building / "patches");
    CopyProgram(program, building);
    for (const fs::path& picture : pictures) {
      fs::copy_file(picture, building / "Pictures" / picture.filename());
    }
    for (const fs::path& picture : translatedPictures) {
      fs::create_directories(building / "Pictures" / picture.parent_path());
      fs::copy_file(options.skin / picture, building / "Pictures" / picture);
    }
    {
      std::ofstream file(building / update::kLauncherConfigName, std::ios::binary);
      file << configText;
      if (!file.flush())
        throw PackageError("cannot write " + (building / update::kLauncherConfigName).string());
    }
    if (!program.windows) {
      const fs::path entry = building / "veyrmoor-launcher.desktop";
      std::ofstream file(entry, std::ios::binary);
      file << kDesktopEntry;
      if (!file.flush()) throw PackageError("cannot write " + entry.string());
      file.close();
      // File managers start only entries marked as programs.
      fs::permissions(entry, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                      fs::perm_options::add);
    }
    if (fs::exists(options.out, error)) fs::remove(options.out);
    fs::rename(building, options.out);
    building.clear();
    out << options.out.string() << "/\n";
    ListTree(options.out, "  ", out);
    return 0;
  } catch (const std::exception& error) {
    if (!building.empty()) {
      std::error_code ignored;
      fs::remove_all(building, ignored);
    }
    err << "veyrmoor-patch: package: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace tools
