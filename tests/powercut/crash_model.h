#pragma once
// What a power cut can leave of a folder whose file operations were recorded (powercut_log.h),
// under a model of ext4 in its default mode (data=ordered, delayed allocation, auto_da_alloc):
//
// - Names (create, rename, link, unlink, mkdir, rmdir) are changed in the journal in the
//   order they were made: a power cut keeps the changes up to some point and none after it.
//   A change is sure to be kept once a folder it touched was flushed (fsync of the folder),
//   together with every change before it; sync() and syncfs() keep all of them.
// - A file's bytes as they were at its last fsync or fdatasync are kept. Bytes written since
//   may be kept or not, each 4 KiB block on its own, and the file's length is either its
//   length at that flush or its length at the cut (blocks not kept inside that length read
//   as zeros where the file had none, as the old bytes where it had).
// - A rename over an existing file that is kept also keeps the renamed file's bytes as they
//   were at the rename (ext4's auto_da_alloc).
//
// A stricter model, for file systems that keep names in no particular order (what POSIX alone
// promises), is there too (Names::Unordered): each name change not yet sure to be kept may be
// kept or lost on its own (with what it builds on: a rename with the making of what it moves),
// and only a flush of its folder makes it sure; a folder whose own name is lost takes what is
// in it along; no auto_da_alloc.
//
// Left out: a block holding a mix of its writes, or an older unflushed version of itself (each
// block is as at the last flush or as at the cut); truncations that are kept in the journal
// order (a truncation is treated as unflushed data, which only adds states); ext4 keeping a new
// file's name when the file itself is flushed (only a folder flush is counted, which again
// only adds states); auto_da_alloc on a file truncated to zero and closed; sync_file_range,
// which promises nothing; permissions, times and extended attributes; hardware that says a
// flush is done when it is not; file systems that reorder names (ext4 without a journal, or
// some network file systems).
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "powercut/powercut_log.h"

namespace powercut {

struct Event {
  Op op = Op::Mark;
  int fd = -1;
  std::int64_t a = 0;
  std::int64_t b = 0;
  std::string first;
  std::string second;
};

// Reads a whole log. Throws std::runtime_error for a log cut short.
std::vector<Event> ReadLog(const std::filesystem::path& log);

// Files (path -> bytes) and folders below the recorded root.
struct Tree {
  std::set<std::string> folders;
  std::map<std::string, std::string> files;
  friend bool operator==(const Tree&, const Tree&) = default;
};

// Reads what is on disk below root (regular files and folders; nothing else may be there).
Tree ReadTree(const std::filesystem::path& root);
// Removes root and lays out the tree in its place.
void LayOut(const std::filesystem::path& root, const Tree& tree);

// How name changes reach the disk: in order (ext4's journal), or each on its own.
enum class Names { Ordered, Unordered };

// How each file's unflushed blocks are chosen for one state.
enum class Blocks { Old, New, Random };

// One state a cut can leave: after event `cut`, the first `names` name changes (Unordered: 0
// those sure to be kept, SIZE_MAX all, else a random choice), each file's unflushed blocks as
// `defaultBlocks` says, with `seed`.
struct CrashChoice {
  std::size_t cut = 0;
  std::size_t names = 0;
  Blocks defaultBlocks = Blocks::Random;
  std::uint64_t seed = 0;
};

// Follows the log from the tree it started from, event by event, and builds the states a cut
// after the event in hand can leave.
class CrashModel {
 public:
  CrashModel(Tree start, std::vector<Event> events, Names order = Names::Ordered);

  std::size_t EventCount() const { return events_.size(); }
  // Moves on to just after event `index` (only forwards). Throws std::runtime_error for a log
  // the model cannot follow.
  void AdvanceTo(std::size_t index);
  std::size_t Position() const { return position_; }
  // Name changes made so far, and how many of them a cut is sure to keep.
  std::size_t NamesMade() const { return names_.size(); }
  std::size_t NamesKept() const { return namesKept_; }
  // Whether a cut here can lose anything: a name change or bytes not yet flushed.
  bool Unsettled() const;
  // The last mark seen (what the recorded program was doing).
  const std::string& LastMark() const { return lastMark_; }
  // The event in words, for messages.
  std::string Describe(std::size_t index) const;

  // The state after the current position with the given choice (choice.cut is ignored).
  Tree State(const CrashChoice& choice) const;

 private:
  struct Inode {
    std::string bytes;          // as the running program sees them
    std::string flushed;        // as at the last flush
    std::size_t flushedAt = 0;  // the event of that flush (0: before the log)
  };
  struct NameChange {
    Op op;
    std::string first;
    std::string second;
    int inode = -1;  // a created file's inode
    // auto_da_alloc: the renamed file's bytes at the rename, kept with the rename.
    std::optional<std::string> keptBytes;
    int keptInode = -1;
    std::size_t at = 0;
    bool sure = false;             // a flush of its folder came after it (Unordered)
    std::size_t needs = SIZE_MAX;  // the change that made the name it works on (Unordered)
  };

  void Apply(std::size_t index, const Event& event);
  void AddName(NameChange change);
  int InodeOf(const std::string& path) const;
  static void ApplyName(const NameChange& change, std::set<std::string>& folders,
                        std::map<std::string, int>& names);

  Names order_;
  std::map<std::string, std::size_t> madeBy_;  // name -> the change that made it last
  std::vector<Event> events_;
  std::size_t position_ = 0;  // events applied
  std::set<std::string> startFolders_;
  std::map<std::string, int> startNames_;
  std::set<std::string> folders_;
  std::map<std::string, int> names_live_;
  std::vector<Inode> inodes_;
  std::map<int, int> fileFds_;            // fd -> inode
  std::map<int, std::string> folderFds_;  // fd -> folder
  std::vector<NameChange> names_;
  std::size_t namesKept_ = 0;
  std::string lastMark_;
};

}  // namespace powercut
