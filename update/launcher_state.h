#pragma once
// The program-wide texts of the launcher. They belong to the window's thread: workers get
// copies when they are created and hand results back inside their notifications.
#include <string>

extern std::string CurrentVersion;
extern std::string NextVersion;
extern std::string LatestVersion;
extern std::string ClientPath;
extern std::string ErrorDetail;

// "patches\patch_" + tag + ".mpq" and friends are derived from NextVersion at each use.
std::string VersionTagOf(const std::string& version);  // every "." becomes "_"
std::string PatchFileOf(const std::string& version);   // "patches\patch_<tag>.mpq"

// "http://" + host + "/Veyrmoor/" (the scheme is a build setting); the host is the build's
// VEYRMOOR_UPDATE_HOST unless the environment variable of the same name overrides it.
std::string UpdateHost();
std::string UpdateScheme();
std::string UpdateSite();
