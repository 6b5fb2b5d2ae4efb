/*
 * Replays a recorded log of file operations over a starting tree and builds the trees that a power
 * cut could leave at any point of it. The log and the starting tree are read from disk first; the
 * model then moves forward event by event, keeping what running programs see apart from what is
 * known to have reached the disk. Bytes are tracked per inode and name changes in one list in the
 * order they happened. State draws a possible outcome from the two without changing the model, so
 * many can be drawn at one position before advancing, and LayOut writes such a tree out as real
 * files. Positions only move forward.
 */
#include "powercut/crash_model.h"

#include <fcntl.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace powercut {
namespace {

// The unit in which a torn file mixes old and new content.
constexpr std::size_t kBlock = 4096;

// Paths are compared as text everywhere in the model, so each must have one spelling: "/r/a/../b/"
// becomes "/r/b". The work is purely textual and follows no links. A lone "/" keeps its slash.
std::string Normal(const std::string& path) {
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// Relies on paths without a final slash: the parent of "/r/a" is "/r", but "/r/a/" would give
// "/r/a".
std::string Parent(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

// The character after the prefix must be a slash, so "/r/ab" is not below "/r/a". A folder is not
// below itself.
bool Below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

// Writing past the end fills the gap with zeros: two bytes at offset 5 of a three-byte file give
// seven bytes, with zeros at 3 and 4. Existing bytes beyond the written range stay.
void Write(std::string& bytes, std::size_t offset, const std::string& data) {
  if (bytes.size() < offset + data.size()) bytes.resize(offset + data.size(), '\0');
  std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

// Each record is a fixed head followed by two strings whose sizes the head states. A log that
// breaks off inside a record is refused, because replaying part of it would give wrong trees.
std::vector<Event> ReadLog(const std::filesystem::path& log) {
  std::ifstream in(log, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + log.string());
  std::vector<Event> events;
  RecordHead head{};
  while (in.read(reinterpret_cast<char*>(&head), sizeof(head))) {
    Event event;
    event.op = static_cast<Op>(head.op);
    event.fd = head.fd;
    event.a = head.a;
    event.b = head.b;
    event.first.resize(head.firstSize);
    event.second.resize(head.secondSize);
    if (!in.read(event.first.data(), static_cast<std::streamsize>(event.first.size())) ||
        !in.read(event.second.data(), static_cast<std::streamsize>(event.second.size()))) {
      throw std::runtime_error("the log " + log.string() + " is cut short");
    }
    if (!event.first.empty() && event.op != Op::Mark) event.first = Normal(event.first);
    // Only these two operations have a path in the second string. For a write it holds the file's
    // data, which must stay byte for byte as recorded.
    if ((event.op == Op::Rename || event.op == Op::Link) && !event.second.empty()) {
      event.second = Normal(event.second);
    }
    events.push_back(std::move(event));
  }
  // The loop ends on any head that cannot be read in full. A count of zero means the log ended
  // between records; anything else is the beginning of a broken one.
  if (in.gcount() != 0) throw std::runtime_error("the log " + log.string() + " is cut short");
  return events;
}

// The root is listed as a folder itself, so that files directly in it have a known parent. Paths
// are kept in full, and the root must be spelled as in the log for the two to match.
Tree ReadTree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  Tree tree;
  tree.folders.insert(Normal(root.string()));
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = Normal(entry.path().string());
    // Asked first, because the two questions after it follow links and would take a link for its
    // target.
    if (entry.is_symlink()) throw std::runtime_error("a link below the root: " + path);
    if (entry.is_directory()) {
      tree.folders.insert(path);
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      tree.files[path] = std::string(std::istreambuf_iterator<char>(in), {});
    } else {
      throw std::runtime_error("neither file nor folder below the root: " + path);
    }
  }
  return tree;
}

// Deletes everything under root first. The tree's own paths decide where files go, so it should
// come from that same root.
void LayOut(const std::filesystem::path& root, const Tree& tree) {
  namespace fs = std::filesystem;
  fs::remove_all(root);
  for (const std::string& folder : tree.folders) fs::create_directories(folder);
  for (const auto& [path, bytes] : tree.files) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot lay out " + path);
  }
}

// Everything in the starting tree counts as safely on disk, so bytes and flushed begin equal. The
// starting names and folders are kept unchanged, because State replays the surviving name changes
// from them.
CrashModel::CrashModel(Tree start, std::vector<Event> events, Names order)
    : order_(order),
      events_(std::move(events)),
      startFolders_(start.folders),
      folders_(start.folders) {
  for (auto& [path, bytes] : start.files) {
    Inode inode;
    inode.bytes = bytes;
    inode.flushed = bytes;
    startNames_[path] = static_cast<int>(inodes_.size());
    inodes_.push_back(std::move(inode));
  }
  names_live_ = startNames_;
}

int CrashModel::InodeOf(const std::string& path) const {
  const auto found = names_live_.find(path);
  return found == names_live_.end() ? -1 : found->second;
}

// Serves both the live view and State, where some changes may have been lost. A link or rename
// whose source is absent therefore does nothing instead of failing.
void CrashModel::ApplyName(const NameChange& change, std::set<std::string>& folders,
                           std::map<std::string, int>& names) {
  switch (change.op) {
    case Op::Open:  // a file created
      names[change.first] = change.inode;
      break;
    case Op::Link:
      if (const auto found = names.find(change.first); found != names.end()) {
        names[change.second] = found->second;
      }
      break;
    case Op::Unlink:
      names.erase(change.first);
      break;
    case Op::MakeFolder:
      folders.insert(change.first);
      break;
    case Op::RemoveFolder:
      folders.erase(change.first);
      break;
    case Op::Rename: {
      if (folders.count(change.first) != 0) {
        // A folder: everything below it moves along.
        std::set<std::string> movedFolders;
        // Moved entries are gathered apart and inserted after the loop, so the running iteration
        // cannot meet them again. Renaming "/r/a" to "/r/b" turns "/r/a/x" into "/r/b/x".
        for (auto it = folders.begin(); it != folders.end();) {
          if (*it == change.first || Below(*it, change.first)) {
            movedFolders.insert(change.second + it->substr(change.first.size()));
            it = folders.erase(it);
          } else {
            ++it;
          }
        }
        folders.insert(movedFolders.begin(), movedFolders.end());
        std::map<std::string, int> movedNames;
        for (auto it = names.begin(); it != names.end();) {
          if (Below(it->first, change.first)) {
            movedNames[change.second + it->first.substr(change.first.size())] = it->second;
            it = names.erase(it);
          } else {
            ++it;
          }
        }
        names.insert(movedNames.begin(), movedNames.end());
      } else if (const auto found = names.find(change.first); found != names.end()) {
        // Read before erasing, which invalidates the iterator. A file that already had the new
        // name loses it, but its inode stays in the list for descriptors that are still open.
        const int inode = found->second;
        names.erase(found);
        names[change.second] = inode;
      }
      break;
    }
    default:
      break;
  }
}

// Besides applying the change, this records which earlier change it depends on. madeBy_ maps a
// path to the index of the change that gave it its name. If creating "/r/t" is change 4 and
// renaming it to "/r/f" is change 5, change 5 needs 4. A source from the starting tree has no
// entry and needs nothing.
void CrashModel::AddName(NameChange change) {
  ApplyName(change, folders_, names_live_);
  if (change.op == Op::Rename || change.op == Op::Link) {
    if (const auto made = madeBy_.find(change.first); made != madeBy_.end()) {
      change.needs = made->second;
    }
    // A rename takes the old name away; a link leaves it in use.
    if (change.op == Op::Rename) madeBy_.erase(change.first);
    madeBy_[change.second] = names_.size();
  } else if (change.op == Op::Open || change.op == Op::MakeFolder) {
    madeBy_[change.first] = names_.size();
  } else {
    madeBy_.erase(change.first);
  }
  names_.push_back(std::move(change));
}

// Applies one event to the live view and marks what it forces to disk. An event that does not fit
// the state reached so far throws, since every later tree would be wrong.
void CrashModel::Apply(std::size_t index, const Event& event) {
  const auto inodeOfFd = [&](int fd) -> Inode* {
    const auto found = fileFds_.find(fd);
    return found == fileFds_.end() ? nullptr : &inodes_[static_cast<std::size_t>(found->second)];
  };
  switch (event.op) {
    case Op::Open: {
      // A folder is opened here so that it can be synced later. Descriptor numbers are reused, so
      // the entry in the other map has to go.
      if (folders_.count(event.first) != 0) {
        folderFds_[event.fd] = event.first;
        fileFds_.erase(event.fd);
        break;
      }
      int inode = InodeOf(event.first);
      if (inode < 0) {
        if ((event.a & O_CREAT) == 0) {
          throw std::runtime_error("event " + std::to_string(index) + ": " + event.first +
                                   " opened but never made");
        }
        inode = static_cast<int>(inodes_.size());
        inodes_.push_back({});
        // The new file has empty flushed content as of this event, so a later rename that carries
        // bytes counts as newer than it.
        inodes_.back().flushedAt = index;
        NameChange change{Op::Open, event.first, {}, inode, std::nullopt, -1, index};
        AddName(std::move(change));
      } else if ((event.a & O_TRUNC) != 0) {
        // Only the live bytes are cleared. The flushed ones remain, so a cut may still bring back
        // the old content.
        inodes_[static_cast<std::size_t>(inode)].bytes.clear();
      }
      fileFds_[event.fd] = inode;
      folderFds_.erase(event.fd);
      break;
    }
    case Op::Write: {
      Inode* inode = inodeOfFd(event.fd);
      if (inode == nullptr) throw std::runtime_error("a write to an unknown descriptor");
      Write(inode->bytes, static_cast<std::size_t>(event.a), event.second);
      break;
    }
    case Op::Truncate: {
      Inode* inode = inodeOfFd(event.fd);
      if (inode == nullptr) throw std::runtime_error("a truncation of an unknown descriptor");
      inode->bytes.resize(static_cast<std::size_t>(event.a), '\0');
      break;
    }
    case Op::TruncatePath: {
      const int inode = InodeOf(event.first);
      if (inode < 0) throw std::runtime_error("a truncation of an unknown file " + event.first);
      inodes_[static_cast<std::size_t>(inode)].bytes.resize(static_cast<std::size_t>(event.a),
                                                            '\0');
      break;
    }
    case Op::Sync: {
      if (const auto folder = folderFds_.find(event.fd); folder != folderFds_.end()) {
        // Every name change in this folder is on disk now (Ordered: with every one before it).
        for (NameChange& change : names_) {
          if (Parent(change.first) == folder->second ||
              (!change.second.empty() && Parent(change.second) == folder->second)) {
            change.sure = true;
          }
        }
        // Searches backwards for the last change touching this folder and keeps everything up to
        // it. With five changes of which the third is the last in this folder, namesKept_ becomes
        // 3. Stopping at the old value keeps it from shrinking.
        for (std::size_t i = names_.size(); i > namesKept_; --i) {
          const NameChange& change = names_[i - 1];
          if (Parent(change.first) == folder->second ||
              (!change.second.empty() && Parent(change.second) == folder->second)) {
            namesKept_ = i;
            break;
          }
        }
        break;
      }
      Inode* inode = inodeOfFd(event.fd);
      if (inode == nullptr) throw std::runtime_error("a flush of an unknown descriptor");
      // Flushing a file secures its content only; its name may still be lost until its folder is
      // synced.
      inode->flushed = inode->bytes;
      inode->flushedAt = index;
      break;
    }
    case Op::SyncAll:
      for (Inode& inode : inodes_) {
        inode.flushed = inode.bytes;
        inode.flushedAt = index;
      }
      namesKept_ = names_.size();
      for (NameChange& change : names_) change.sure = true;
      break;
    case Op::Close:
      fileFds_.erase(event.fd);
      folderFds_.erase(event.fd);
      break;
    case Op::Rename: {
      NameChange change{Op::Rename, event.first, event.second, -1, std::nullopt, -1, index};
      const int from = InodeOf(event.first);
      // Must run before AddName, which takes the old name away. When a file replaces another, its
      // bytes at this moment are remembered for State.
      if (from >= 0 && InodeOf(event.second) >= 0) {
        change.keptBytes = inodes_[static_cast<std::size_t>(from)].bytes;
        change.keptInode = from;
      }
      AddName(std::move(change));
      break;
    }
    case Op::Link:
    case Op::Unlink:
    case Op::MakeFolder:
    case Op::RemoveFolder:
      AddName({event.op, event.first, event.second, -1, std::nullopt, -1, index});
      break;
    case Op::SyncRange:  // starts write-back, promises nothing
      break;
    case Op::Mark:
      lastMark_ = event.first;
      break;
    case Op::Unsupported:
      throw std::runtime_error("event " + std::to_string(index) +
                               ": a call the replay cannot follow on " + event.first);
  }
}

// Applies events up to and including index. A smaller index than before changes nothing, and one
// past the end applies the rest.
void CrashModel::AdvanceTo(std::size_t index) {
  while (position_ <= index && position_ < events_.size()) {
    Apply(position_, events_[position_]);
    ++position_;
  }
}

// Tells whether a cut now could lose anything: a name change not yet secured, or a named file
// whose bytes differ from the flushed ones. Files without a name are ignored, as no tree would
// show them.
bool CrashModel::Unsettled() const {
  if (order_ == Names::Unordered) {
    for (const NameChange& change : names_) {
      if (!change.sure) return true;
    }
  } else if (names_.size() > namesKept_) {
    return true;
  }
  for (const auto& [path, id] : names_live_) {
    const Inode& inode = inodes_[static_cast<std::size_t>(id)];
    if (inode.bytes != inode.flushed) return true;
  }
  return false;
}

std::string CrashModel::Describe(std::size_t index) const {
  // Indexed by the value of Op, so the order must match that enumeration. A value beyond the table
  // prints "?".
  static const char* const kNames[] = {
      "?",    "open",       "write",  "truncate", "truncate", "fsync", "sync_file_range",
      "sync", "close",      "rename", "link",     "unlink",   "rmdir", "mkdir",
      "mark", "unsupported"};
  const Event& event = events_.at(index);
  const auto op = static_cast<std::size_t>(event.op);
  std::string text =
      "#" + std::to_string(index) + " " + (op < std::size(kNames) ? kNames[op] : "?");
  if (event.fd >= 0) text += " fd " + std::to_string(event.fd);
  if (event.op == Op::Write) {
    text += " at " + std::to_string(event.a) + " " + std::to_string(event.second.size()) + " bytes";
  } else if (event.op == Op::Truncate || event.op == Op::TruncatePath) {
    text += " to " + std::to_string(event.a);
  }
  if (!event.first.empty()) text += " " + event.first;
  if (event.op == Op::Rename || event.op == Op::Link) text += " -> " + event.second;
  return text;
}

// The same position and choice give the same tree, since all chance comes from the seed. Name
// changes are settled first, then the content of each file that still has a name.
Tree CrashModel::State(const CrashChoice& choice) const {
  std::mt19937_64 random(choice.seed);
  // Which name changes the cut keeps.
  std::vector<bool> kept(names_.size(), false);
  if (order_ == Names::Ordered) {
    // Survivors are an unbroken run from the start. With five changes and three secured, asking
    // for 0 still keeps three, and a huge number keeps five.
    const std::size_t count = std::clamp(choice.names, namesKept_, names_.size());
    std::fill(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(count), true);
  } else {
    const std::uint64_t chance = random() % 101;
    // Goes backwards because a change depends only on earlier ones: marking its source here is
    // seen when the loop gets there, so whole chains are kept. SIZE_MAX keeps all changes and 0
    // only the secured ones with what they need; any other number leaves it to chance.
    for (std::size_t i = names_.size(); i-- > 0;) {
      kept[i] = kept[i] || names_[i].sure || choice.names == SIZE_MAX ||
                (choice.names != 0 && random() % 100 < chance);
      // A rename or link kept keeps the making of what it moves.
      if (kept[i] && names_[i].needs != SIZE_MAX) kept[names_[i].needs] = true;
    }
  }
  Tree tree;
  tree.folders = startFolders_;
  std::map<std::string, int> names = startNames_;
  // The bytes of a file that a kept rename brought to the disk with it (auto_da_alloc).
  std::map<int, std::pair<std::size_t, const std::string*>> renamedBytes;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (!kept[i]) continue;
    ApplyName(names_[i], tree.folders, names);
    if (names_[i].keptBytes && order_ == Names::Ordered) {
      renamedBytes[names_[i].keptInode] = {names_[i].at, &*names_[i].keptBytes};
    }
  }
  if (order_ == Names::Unordered) {
    // A folder whose own name was lost is found by no one, nor is anything in it (parents sort
    // before their children).
    for (auto it = tree.folders.begin(); it != tree.folders.end();) {
      // The root's parent is not in the tree, so without this exception the root would be dropped
      // and everything below it with it.
      const bool top = startFolders_.count(*it) != 0 && startFolders_.count(Parent(*it)) == 0;
      it = !top && tree.folders.count(Parent(*it)) == 0 ? tree.folders.erase(it) : std::next(it);
    }
    std::erase_if(names,
                  [&](const auto& entry) { return tree.folders.count(Parent(entry.first)) == 0; });
  }
  std::map<int, std::string> built;
  for (const auto& [path, id] : names) {
    // Hard links share an inode and must show the same bytes, so the content is drawn once and
    // reused.
    if (auto done = built.find(id); done != built.end()) {
      tree.files[path] = done->second;
      continue;
    }
    const Inode& inode = inodes_[static_cast<std::size_t>(id)];
    const std::string* old = &inode.flushed;
    // The older side is the newest content known to be on disk. With a flush at event 10 and a
    // replacing rename at 14, the rename's bytes count; a flush after the rename takes over again.
    if (const auto renamed = renamedBytes.find(id);
        renamed != renamedBytes.end() && renamed->second.first > inode.flushedAt) {
      old = renamed->second.second;
    }
    const std::string& now = inode.bytes;
    Blocks blocks = choice.defaultBlocks;
    // Each file its own way, so that one state mixes files kept whole, lost and torn.
    if (blocks == Blocks::Random) {
      // One in six files is wholly old, one in six wholly new, and the rest are mixed block by
      // block.
      const std::uint64_t pick = random() % 6;
      blocks = pick == 0 ? Blocks::Old : pick == 1 ? Blocks::New : Blocks::Random;
    }
    std::string bytes;
    if (blocks == Blocks::Old || *old == now) {
      bytes = *old;
    } else if (blocks == Blocks::New) {
      bytes = now;
    } else {
      const std::size_t length = random() % 2 == 0 ? old->size() : now.size();
      bytes.assign(length, '\0');
      // A chance per file of how many of its blocks made it, from none to all.
      const std::uint64_t chance = random() % 101;
      for (std::size_t at = 0; at < length; at += kBlock) {
        const std::string& from = random() % 100 < chance ? now : *old;
        // A block past the end of its source stays zero. With 5000 old and 10000 new bytes and the
        // longer length, an old second block brings 904 bytes and an old third block none.
        if (at < from.size()) {
          const std::size_t count = std::min({kBlock, length - at, from.size() - at});
          std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(at), count,
                      bytes.begin() + static_cast<std::ptrdiff_t>(at));
        }
      }
    }
    built[id] = bytes;
    tree.files[path] = std::move(bytes);
  }
  // A file can only be in a folder that is there.
  for (auto it = tree.files.begin(); it != tree.files.end();) {
    // A failed check here means that the replay contradicts itself, so it throws instead of
    // handing out an impossible tree.
    if (tree.folders.count(Parent(it->first)) == 0) {
      throw std::runtime_error("the model lost the folder of " + it->first);
    }
    ++it;
  }
  return tree;
}

}  // namespace powercut
