#pragma once
// What the operator tools find: one finding a line, with where it stands and how grave it is.
#include <iosfwd>
#include <string>
#include <vector>

namespace tools {

enum class Severity {
  Error,    // an install would fail, skip a file, or store another value than written
  Warning,  // may well be intended (a title line before the first header); fails only --strict
  Note,     // worth knowing, never fails: e.g. a number that reads only in some locales
};

struct Problem {
  std::string where;    // "patch_0_84_0.mpq:install_info.txt:7", "info.txt:3", "News.html"
  std::string message;  // what would go wrong or silently do nothing for a player
  Severity severity = Severity::Error;
};

using Problems = std::vector<Problem>;

inline void AddProblem(Problems& problems, Severity severity, std::string where,
                       std::string message) {
  problems.push_back({std::move(where), std::move(message), severity});
}

// Prints every finding as "where: severity: message" and a summary line. The result is the
// exit status: 1 when there is an error (or, when strict, a warning), else 0.
int ReportProblems(const Problems& problems, bool strict, std::ostream& out);

}  // namespace tools
