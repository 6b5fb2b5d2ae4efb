#pragma once
// The log of file operations that tests/powercut/recorder_shim.cpp writes: one record per call
// that changed something below the recorded folder, in the order the calls returned. Each
// record is a RecordHead followed by `firstSize` bytes (a path, or a mark's text) and
// `secondSize` bytes (the second path of a rename or link, or the bytes written).
#include <cstdint>

namespace powercut {

enum class Op : std::uint32_t {
  Open = 1,      // fd = the new descriptor, a = the open flags, first = path
  Write,         // fd, a = offset, b = count, second = the bytes
  Truncate,      // fd, a = new length
  TruncatePath,  // a = new length, first = path
  Sync,          // fd (fsync; a = 1: fdatasync)
  SyncRange,     // fd, a = offset, b = count (sync_file_range: no durability promised)
  SyncAll,       // sync(), syncfs()
  Close,         // fd
  Rename,        // first = from, second = to
  Link,          // first = existing, second = new name
  Unlink,        // first = path
  RemoveFolder,  // first = path
  MakeFolder,    // first = path
  Mark,          // first = text: a moment the recorded program named
  Unsupported,   // a call below the root that the replay cannot follow
};

struct RecordHead {
  std::uint32_t op;
  std::int32_t fd;
  std::int64_t a;
  std::int64_t b;
  std::uint32_t firstSize;
  std::uint32_t padding;
  std::uint64_t secondSize;
};

}  // namespace powercut
