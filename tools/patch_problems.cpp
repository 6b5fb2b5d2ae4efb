/*
 * Prints a list of findings with a closing count of errors and warnings, and turns it into a
 * process exit status.
 */
#include "tools/patch_problems.h"

#include <ostream>

namespace tools {

namespace {

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::Error:
      return "error";
    case Severity::Warning:
      return "warning";
    case Severity::Note:
      return "note";
  }
  // Reached only by a value outside the enumerators, which is then printed as the gravest kind.
  return "error";
}

std::string Counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

int ReportProblems(const Problems& problems, bool strict, std::ostream& out) {
  std::size_t errors = 0;
  std::size_t warnings = 0;
  for (const Problem& problem : problems) {
    out << problem.where << ": " << SeverityName(problem.severity) << ": " << problem.message
        << "\n";
    errors += problem.severity == Severity::Error ? 1 : 0;
    warnings += problem.severity == Severity::Warning ? 1 : 0;
  }
  if (problems.empty()) {
    out << "no problems found\n";
  } else {
    out << Counted(errors, "error", "errors") << ", " << Counted(warnings, "warning", "warnings")
        << "\n";
  }
  // The conditional binds last: two warnings alone give 0, or 1 when strict; notes are in neither
  // count.
  return errors > 0 || (strict && warnings > 0) ? 1 : 0;
}

}  // namespace tools
