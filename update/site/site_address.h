#pragma once
// Where the launcher's files are: on the update site and on disk, derived from a version at
// each use rather than stored.
#include <string>

std::string VersionTagOf(const std::string& version);  // every "." becomes "_"
std::string PatchFileOf(const std::string& version);   // "patches\patch_<tag>.mpq"

// "http://" + host + "/Veyrmoor/" (the scheme is a build setting); the host is the build's
// VEYRMOOR_UPDATE_HOST unless the environment variable of the same name overrides it.
std::string UpdateHost();
std::string UpdateScheme();
std::string UpdateSite();
