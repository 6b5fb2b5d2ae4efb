/*
 * Makes a new site in stages: options and keys are checked before anything is written, the first
 * info.txt and news page are written and checked in a staging folder, and only then are they moved
 * into the site. A failed step throws, which the outer handler turns into status 1 after the inner
 * one has removed a folder this run created. An existing folder without info.txt is accepted and
 * its News.html kept.
 */
#include <ostream>

#include "tools/site_check.h"
#include "tools/site_init.h"
#include "tools/site_staging.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

// The page players see in the news area until the operator writes his own.
constexpr char kFirstNews[] =
    "<!DOCTYPE html>\r\n<html>\r\n<head><meta charset=\"utf-8\"><title>Новости</title></head>\r\n"
    "<body>\r\n<p>Здесь появятся новости.</p>\r\n</body>\r\n</html>\r\n";

}  // namespace

int InitSite(const InitOptions& options, std::ostream& out, std::ostream& err) {
  try {
    CheckVersionText(options.version);
    if (options.server.empty() || options.server.find_first_of("\r\n") != std::string::npos) {
      throw SiteStepError("--server must be one line, the realm list's: \"set realmlist HOST\"");
    }
    const fs::path& site = options.site;
    if (fs::exists(site) && !fs::is_directory(site)) {
      throw SiteStepError(site.string() + " exists and is not a folder");
    }
    if (fs::exists(site / "info.txt")) {
      throw SiteStepError(
          site.string() +
          " holds a site already (it has an info.txt); release adds versions to it");
    }
    std::optional<platform::PublicKey> publicKey;
    if (options.secretKey) publicKey = ReadSigningKeys(*options.secretKey, options.publicKey);

    // Has to be read before create_directories: it tells the handler below whether the folder is
    // this run's own. A folder that was there before may hold the operator's files and must not be
    // removed.
    const bool newFolder = !fs::exists(site);
    fs::create_directories(site);
    try {
      StagedSite staged(site, ".init");
      const bool hasNews = fs::exists(site / "News.html");
      if (!hasNews) WriteNewFile(staged / "News.html", kFirstNews);
      WriteNewFile(staged / "info.txt",
                   "server=" + options.server + "\r\nversion=" + options.version + "\r\n");
      if (options.secretKey) {
        SignWithMinisign(options.minisign, *options.secretKey, options.password,
                         staged / "info.txt", err);
      }
      err << "checking the site as players' launchers will walk it\n";
      Problems problems = CheckSite(staged.Path(), publicKey, {});
      ReportProblems(problems, false, out);
      if (StopsPublication(problems, false)) throw SiteStepError("the site would have problems");
      if (options.secretKey) {
        PublishStaged(staged, site,
                      hasNews ? std::vector<std::string>{} : std::vector<std::string>{"News.html"},
                      err);
      } else {
        // info.txt goes last because its presence marks a finished site: were the news page's move
        // to fail, InitSite could still be run again on an existing folder.
        if (!hasNews) fs::rename(staged / "News.html", site / "News.html");
        fs::rename(staged / "info.txt", site / "info.txt");
      }
    } catch (...) {
      std::error_code ignored;
      if (newFolder) fs::remove_all(site, ignored);
      throw;
    }
    out << "made the site " << site.string() << ": players at " << options.version
        << " play; `veyrmoor-patch release` adds the next version\n";
    return 0;
  } catch (const std::exception& error) {
    err << "veyrmoor-patch: " << error.what() << "; nothing was made\n";
    return 1;
  }
}

}  // namespace tools
