// The repair worker's reports as notification texts: numbers first, then each text with its
// length before it, so that any byte may stand in a text.
#include <algorithm>

#include "platform/text/whole_number.h"
#include "update/repair/repair_thread.h"

namespace update {

namespace {

// Reads the next number of a line of numbers separated by single spaces.
class Numbers {
 public:
  explicit Numbers(std::string_view text) : text_(text) {}
  // Each call takes the text up to the next space or the end and moves past that separator. With
  // "7 42", the first call leaves the position at 2 and the second at 5, one past the length of 4.
  std::optional<std::uint64_t> Next() {
    if (failed_ || position_ > text_.size()) return Fail();
    const std::size_t end = std::min(text_.find(' ', position_), text_.size());
    const auto number = platform::ReadWholeNumber(text_.substr(position_, end - position_));
    position_ = end + 1;
    if (!number) return Fail();
    return number;
  }
  // One past the length means the last number ran to the very end. A trailing space leaves the
  // position at the length itself, so "7 42 " is not at its end after two numbers.
  bool AtEnd() const { return !failed_ && position_ == text_.size() + 1; }
  // The rest after the numbers read so far.
  std::string_view Rest() const {
    return position_ <= text_.size() ? text_.substr(position_) : std::string_view();
  }

 private:
  // Failure sticks: after one bad or missing number each later Next fails too, so a caller may
  // read several and test just the last.
  std::optional<std::uint64_t> Fail() {
    failed_ = true;
    return std::nullopt;
  }
  std::string_view text_;
  std::size_t position_ = 0;
  bool failed_ = false;
};

}  // namespace

std::string RepairProgress::ToText() const {
  // The numeric value of the phase is what travels, and FromText reads the five numbers in this
  // same order.
  return std::to_string(static_cast<int>(phase)) + ' ' + std::to_string(filesDone) + ' ' +
         std::to_string(filesTotal) + ' ' + std::to_string(bytesDone) + ' ' +
         std::to_string(bytesTotal);
}

std::optional<RepairProgress> RepairProgress::FromText(std::string_view text) {
  Numbers numbers(text);
  const auto phase = numbers.Next();
  const auto filesDone = numbers.Next();
  const auto filesTotal = numbers.Next();
  const auto bytesDone = numbers.Next();
  const auto bytesTotal = numbers.Next();
  // A present bytesTotal proves the four numbers before it were read, so it has to be tested
  // before phase is dereferenced. The limit of 1 is kFetching and must grow with the enum, or a
  // new phase is refused.
  if (!bytesTotal || !numbers.AtEnd() || *phase > 1) return std::nullopt;
  RepairProgress progress;
  progress.phase = static_cast<Phase>(*phase);
  progress.filesDone = static_cast<std::size_t>(*filesDone);
  progress.filesTotal = static_cast<std::size_t>(*filesTotal);
  progress.bytesDone = *bytesDone;
  progress.bytesTotal = *bytesTotal;
  return progress;
}

// "<cancelled> <checked> <wrong> <repaired> <failed count> <error length>\n<error>" and then
// for each failed file "<path length> <reason length>\n<path><reason>".
std::string RepairReport::ToText() const {
  // Lengths count bytes. With 12 checked, 2 wrong, 1 repaired, no error and one failure ("a.txt",
  // "no"), the text is "0 12 2 1 1 0\n5 2\na.txtno".
  std::string text = std::to_string(cancelled ? 1 : 0) + ' ' + std::to_string(checked) + ' ' +
                     std::to_string(wrong) + ' ' + std::to_string(repaired) + ' ' +
                     std::to_string(failed.size()) + ' ' + std::to_string(error.size()) + '\n' +
                     error;
  for (const auto& [path, reason] : failed) {
    text +=
        std::to_string(path.size()) + ' ' + std::to_string(reason.size()) + '\n' + path + reason;
  }
  return text;
}

std::optional<RepairReport> RepairReport::FromText(std::string_view text) {
  // The next "<n> <n>...\n" head: its numbers, and the text moves past it.
  const auto head = [&](std::size_t count) -> std::optional<std::vector<std::uint64_t>> {
    // The first line feed ends the head, because any text before it, which may hold line feeds
    // itself, has already been taken by length.
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    Numbers numbers(text.substr(0, end));
    std::vector<std::uint64_t> values;
    for (std::size_t i = 0; i < count; ++i) {
      const auto value = numbers.Next();
      if (!value) return std::nullopt;
      values.push_back(*value);
    }
    if (!numbers.AtEnd()) return std::nullopt;
    text.remove_prefix(end + 1);
    return values;
  };
  const auto take = [&](std::uint64_t size) -> std::optional<std::string> {
    // Compared in 64 bits before the casts below, so a huge length cannot shrink into a valid one
    // where size_t is 32 bits.
    if (size > text.size()) return std::nullopt;
    std::string taken(text.substr(0, static_cast<std::size_t>(size)));
    text.remove_prefix(static_cast<std::size_t>(size));
    return taken;
  };
  const auto numbers = head(6);
  if (!numbers || (*numbers)[0] > 1) return std::nullopt;
  RepairReport report;
  report.cancelled = (*numbers)[0] == 1;
  report.checked = static_cast<std::size_t>((*numbers)[1]);
  report.wrong = static_cast<std::size_t>((*numbers)[2]);
  report.repaired = static_cast<std::size_t>((*numbers)[3]);
  // The error directly follows the first head, so it must be taken before the failed files are
  // read.
  const auto error = take((*numbers)[5]);
  if (!error) return std::nullopt;
  report.error = *error;
  // Each pass consumes at least a head line, so a count larger than the text holds ends in nullopt
  // once no line feed is left.
  for (std::uint64_t i = 0; i < (*numbers)[4]; ++i) {
    const auto sizes = head(2);
    if (!sizes) return std::nullopt;
    const auto path = take((*sizes)[0]);
    // A missing path leaves reason empty too, so the one test below covers both.
    const auto reason = path ? take((*sizes)[1]) : std::nullopt;
    if (!reason) return std::nullopt;
    report.failed.emplace_back(*path, *reason);
  }
  // Leftover bytes mean the counts and lengths do not describe this text, so the whole report is
  // refused.
  if (!text.empty()) return std::nullopt;
  return report;
}

}  // namespace update
