#pragma once
// What the operator tools find: one problem a line, with where it stands.
#include <string>
#include <vector>

struct Problem {
  std::string where;    // "patch_0_84_0.mpq:install_info.txt:7", "info.txt:3", "site"
  std::string message;  // what would go wrong or silently do nothing for a player
};

using Problems = std::vector<Problem>;
