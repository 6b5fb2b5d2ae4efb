// A library preloaded (LD_PRELOAD) into a process whose file operations are to be recorded:
// every call that changes a file or folder below $VEYRMOOR_POWERCUT_ROOT, with the bytes
// written, is appended to the log file $VEYRMOOR_POWERCUT_LOG, in the order the calls
// returned. The launcher's own code, the C++ library (std::filesystem, file streams) and the
// archive library all reach the system through these functions; calls the C library makes
// inside itself (a FILE's buffer written out by fflush) do not, so the streams below the root
// are written through here, unbuffered, instead.
//
// Only calls that succeeded are recorded. Calls this library does not know how to follow
// (sendfile, copy_file_range) on a file below the root are recorded as "unsupported", and
// the replayer refuses such a log.
//
// The log's records are read by tests/powercut/powercut_log.h, which defines the layout.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include "powercut/powercut_log.h"

namespace {

// This is the length of tracked, which is indexed by descriptor number, so a number is compared
// with it before it is used as an index. A descriptor of 65536 or more never counts as tracked.
constexpr int kMaxFd = 65536;

// The mutex is recursive because hooks call one another while holding it: fwrite takes it and then
// calls write, which takes it again. An ordinary mutex would deadlock there. The static
// initializer also makes it usable before any constructor has run, which matters in a preloaded
// library.
pthread_mutex_t lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// Recording moves this away from -2 once; after that it stays as it is for the rest of the
// process.
int logFd = -2;  // -2: not yet looked at, -1: not recording
char root[PATH_MAX];
size_t rootLength = 0;
// An entry is true while that descriptor number stands for something opened below the root. Opened
// sets it, and the closing hooks clear it.
bool tracked[kMaxFd];
// A null slot is free. fopen and fdopen fill slots, and fclose empties them.
FILE* trackedStreams[256];

// The first argument only lets the compiler deduce T from the C library's own declaration, so its
// value is ignored.
template <typename T>
T Real(T, const char* name) {
  // RTLD_NEXT searches the libraries after this one. Looking the name up in the usual order would
  // find the hook itself, which would then call itself without end.
  return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}
// The static local makes the lookup happen on the first call of each hook and keeps the pointer
// for later calls.
#define REAL(name) static auto real_##name = Real(&::name, #name)

// Writes the whole buffer to the log through the raw system call, so the log's own bytes never
// pass through the write hook. The loop handles short writes: if 60 of 100 bytes are taken, the
// next turn offers the remaining 40. A result of zero or an error, an interrupted call included,
// ends the process.
void RawWrite(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = syscall(SYS_write, logFd, bytes, size);
    if (n <= 0) abort();  // a log with a gap would replay as something that never happened
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

// Reads the environment on the first call and answers from logFd afterwards. Callers hold the
// lock, since that first call fills root, rootLength and logFd. Record must not be reached unless
// this returned true, because RawWrite uses logFd unchecked.
bool Recording() {
  if (logFd == -2) {
    const char* log = getenv("VEYRMOOR_POWERCUT_LOG");
    const char* top = getenv("VEYRMOOR_POWERCUT_ROOT");
    // Set before the checks, so a missing variable or a root that is too long turns recording off
    // for good. A failed open of the log does the same, since the system call then returns -1.
    logFd = -1;
    if (log != nullptr && top != nullptr && strlen(top) < sizeof(root)) {
      strcpy(root, top);
      rootLength = strlen(root);
      while (rootLength > 1 && root[rootLength - 1] == '/') root[--rootLength] = 0;
      // The raw call keeps this open out of the hooks. O_APPEND places each write at the log's
      // current end, even if another process has the same log open, and O_CLOEXEC keeps the
      // descriptor from passing to a program started by exec.
      logFd = static_cast<int>(
          syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    }
  }
  return logFd >= 0;
}

// The absolute form of a path given to the system, relative to dirfd; empty when unknown.
bool Absolute(int dirfd, const char* path, char* out) {
  // On a false result the caller must not read out. Otherwise out, which must have room for
  // PATH_MAX bytes, holds a terminated string.
  if (path == nullptr) return false;
  if (path[0] == '/') {
    if (strlen(path) >= PATH_MAX) return false;
    strcpy(out, path);
    return true;
  }
  char base[PATH_MAX];
  if (dirfd == AT_FDCWD) {
    if (syscall(SYS_getcwd, base, sizeof(base)) < 0) return false;
  } else {
    char link[64];
    // The entry under /proc/self/fd is a link to what the descriptor has open, so reading it turns
    // a folder descriptor back into a path.
    snprintf(link, sizeof(link), "/proc/self/fd/%d", dirfd);
    const ssize_t n = syscall(SYS_readlinkat, AT_FDCWD, link, base, sizeof(base) - 1);
    if (n <= 0) return false;
    // readlinkat does not terminate its result; the size passed above was one short of the buffer
    // to leave room for this zero.
    base[n] = 0;
  }
  const size_t baseLength = strlen(base);
  const size_t pathLength = strlen(path);
  // The result needs the base, a slash, the path and a terminator. With PATH_MAX at 4096 and a
  // base of 4000 characters, a path of 94 fits exactly and one of 95 is refused.
  if (baseLength + 1 + pathLength >= PATH_MAX) return false;
  // The join is purely textual and looks nothing up, so it also works for a name that has just
  // been removed. From /r/a the path b/../c becomes /r/a/b/../c.
  memcpy(out, base, baseLength);
  out[baseLength] = '/';
  memcpy(out + baseLength + 1, path, pathLength + 1);
  return true;
}

bool BelowRoot(const char* path) {
  // The character after the prefix must end a path component. With the root /tmp/r, both /tmp/r
  // and /tmp/r/a match, but /tmp/rx does not.
  return strncmp(path, root, rootLength) == 0 && (path[rootLength] == '/' || path[rootLength] == 0);
}

// Writes one record: the fixed head, then the two variable parts, whose lengths in the head tell a
// reader where the record ends. These are up to three separate writes, so the caller must hold the
// lock or another thread's record could land between them. The meaning of a and b depends on op,
// and fd is -1 where no descriptor is involved.
void Record(powercut::Op op, int fd, int64_t a, int64_t b, const char* first, size_t firstSize,
            const void* second, size_t secondSize) {
  powercut::RecordHead head{};
  head.op = static_cast<uint32_t>(op);
  head.fd = fd;
  head.a = a;
  head.b = b;
  head.firstSize = static_cast<uint32_t>(firstSize);
  head.secondSize = static_cast<uint64_t>(secondSize);
  RawWrite(&head, sizeof(head));
  if (firstSize > 0) RawWrite(first, firstSize);
  if (secondSize > 0) RawWrite(second, secondSize);
}

void RecordPath(powercut::Op op, int fd, int64_t a, const char* path) {
  Record(op, fd, a, 0, path, strlen(path), nullptr, 0);
}

void RecordTwoPaths(powercut::Op op, const char* from, const char* to) {
  // Both paths go out without terminators; only the sizes in the head separate them.
  Record(op, -1, 0, 0, from, strlen(from), to, strlen(to));
}

bool Tracked(int fd) { return fd >= 0 && fd < kMaxFd && tracked[fd]; }

// Each hook holds this across both the real call and its record. If the lock were dropped between
// them, another thread could, for instance, be given a just-closed descriptor number and log its
// open before the close. The price is that hooked calls run one at a time, even slow ones such as
// fsync.
struct Guard {
  Guard() { pthread_mutex_lock(&lock); }
  ~Guard() { pthread_mutex_unlock(&lock); }
};

// After a successful open of path (relative to dirfd) giving fd.
void Opened(int dirfd, const char* path, int flags, int fd) {
  if (fd < 0 || !Recording()) return;
  char full[PATH_MAX];
  if (!Absolute(dirfd, path, full) || !BelowRoot(full)) {
    // The number may have belonged to a file below the root that was closed without passing
    // through a hook. A flag left over from it would put another file's writes into the log.
    if (fd < kMaxFd) tracked[fd] = false;
    return;
  }
  if (fd < kMaxFd) tracked[fd] = true;
  // The open flags travel in a, so a reader can tell whether the call could create or truncate the
  // file. The permission mode is not kept.
  RecordPath(powercut::Op::Open, fd, flags, full);
}

void Written(int fd, int64_t offset, const void* data, ssize_t written) {
  // The count is what the system accepted, not what was asked for, so a short write records only
  // the bytes that arrived. A failed or empty write leaves no record.
  if (written <= 0 || !Recording() || !Tracked(fd)) return;
  Record(powercut::Op::Write, fd, offset, written, nullptr, 0, data, static_cast<size_t>(written));
}

// Where the next plain write() to fd lands.
int64_t NextWriteOffset(int fd) {
  const int flags = static_cast<int>(syscall(SYS_fcntl, fd, F_GETFL));
  // With O_APPEND the system writes at the end of the file whatever the current position is. For a
  // file of 100 bytes opened that way and still at position 0, the answer is 100. This has to be
  // asked before the write, which moves both the end and the position.
  if (flags >= 0 && (flags & O_APPEND) != 0) {
    struct stat status;
    if (fstat(fd, &status) == 0) return status.st_size;
  }
  return static_cast<int64_t>(syscall(SYS_lseek, fd, 0, SEEK_CUR));
}

int OpenMode(int flags, va_list& args) {
  // The caller passes a mode only with these flags, and reading an argument that was not passed is
  // undefined. O_TMPFILE consists of several bits, one of them shared with O_DIRECTORY, so the
  // whole mask is compared; a plain test for non-zero would also match an ordinary folder open.
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
}

// Rebuilds the open flags that a stream mode stands for, since fopen opens its file inside the C
// library where the open hooks do not see it. The plus may stand anywhere after the first letter:
// both w+b and wb+ give O_RDWR, O_CREAT and O_TRUNC. The result is used for the record, not for
// opening.
int StreamFlags(const char* mode) {
  int flags = 0;
  const bool plus = strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r':
      flags = plus ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    default:
      break;
  }
  return flags;
}

void TrackStream(FILE* stream) {
  for (FILE*& slot : trackedStreams) {
    if (slot == nullptr) {
      slot = stream;
      return;
    }
  }
  // All 256 slots are taken. Carrying on would let this stream's output bypass the log, so the
  // process stops instead.
  abort();
}

bool TrackedStream(FILE* stream) {
  for (FILE* slot : trackedStreams) {
    if (slot == stream) return true;
  }
  return false;
}

// Must run when a stream closes, because the C library may hand out the same FILE address again
// for a file outside the root.
void ForgetStream(FILE* stream) {
  for (FILE*& slot : trackedStreams) {
    if (slot == stream) slot = nullptr;
  }
}

// A path-named change: records it when the path lies below the root.
void PathChanged(powercut::Op op, int dirfd, const char* path, int64_t a = 0) {
  if (!Recording()) return;
  char full[PATH_MAX];
  if (Absolute(dirfd, path, full) && BelowRoot(full)) RecordPath(op, -1, a, full);
}

void TwoPathsChanged(powercut::Op op, int fromDir, const char* from, int toDir, const char* to) {
  if (!Recording()) return;
  char fullFrom[PATH_MAX];
  char fullTo[PATH_MAX];
  if (!Absolute(fromDir, from, fullFrom) || !Absolute(toDir, to, fullTo)) return;
  // One end below the root is enough, so a file moved into or out of it is recorded as well, with
  // both full paths.
  if (BelowRoot(fullFrom) || BelowRoot(fullTo)) RecordTwoPaths(op, fullFrom, fullTo);
}

bool IsFolder(int dirfd, const char* path) {
  struct stat status;
  // Links are not followed: a link to a folder is itself removed like a file, so it must not count
  // as a folder.
  return fstatat(dirfd, path, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

extern "C" {

// Lets the recorded program mark a moment (a line of the install script begins) in the log.
__attribute__((visibility("default"))) void veyrmoor_powercut_mark(const char* text) {
  Guard guard;
  // A mark is tied to no path or descriptor, so it is written whenever recording is on.
  if (Recording()) Record(powercut::Op::Mark, -1, 0, 0, text, strlen(text), nullptr, 0);
}

// Defines a hook for one of the variadic open functions. The mode is fetched before the real call
// and passed on as 0 if the caller gave none, in which case the system ignores it. The lock covers
// both the open and Opened, so the new descriptor is marked before another hook can use it.
#define OPEN_LIKE(name)                            \
  int name(const char* path, int flags, ...) {     \
    REAL(name);                                    \
    va_list args;                                  \
    va_start(args, flags);                         \
    const int mode = OpenMode(flags, args);        \
    va_end(args);                                  \
    Guard guard;                                   \
    const int fd = real_##name(path, flags, mode); \
    Opened(AT_FDCWD, path, flags, fd);             \
    return fd;                                     \
  }
OPEN_LIKE(open)
OPEN_LIKE(open64)

#define OPENAT_LIKE(name)                                 \
  int name(int dirfd, const char* path, int flags, ...) { \
    REAL(name);                                           \
    va_list args;                                         \
    va_start(args, flags);                                \
    const int mode = OpenMode(flags, args);               \
    va_end(args);                                         \
    Guard guard;                                          \
    const int fd = real_##name(dirfd, path, flags, mode); \
    Opened(dirfd, path, flags, fd);                       \
    return fd;                                            \
  }
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

int __open_2(const char* path, int flags) {
  // The C library's headers can turn an open without a mode into this function when
  // _FORTIFY_SOURCE is on, so hooking open alone would miss such calls. The pointer type is
  // written out here instead of being taken through REAL. The three functions below follow the
  // same pattern.
  static auto real = reinterpret_cast<int (*)(const char*, int)>(dlsym(RTLD_NEXT, "__open_2"));
  Guard guard;
  const int fd = real(path, flags);
  Opened(AT_FDCWD, path, flags, fd);
  return fd;
}

int __open64_2(const char* path, int flags) {
  static auto real = reinterpret_cast<int (*)(const char*, int)>(dlsym(RTLD_NEXT, "__open64_2"));
  Guard guard;
  const int fd = real(path, flags);
  Opened(AT_FDCWD, path, flags, fd);
  return fd;
}

int __openat_2(int dirfd, const char* path, int flags) {
  static auto real =
      reinterpret_cast<int (*)(int, const char*, int)>(dlsym(RTLD_NEXT, "__openat_2"));
  Guard guard;
  const int fd = real(dirfd, path, flags);
  Opened(dirfd, path, flags, fd);
  return fd;
}

int __openat64_2(int dirfd, const char* path, int flags) {
  static auto real =
      reinterpret_cast<int (*)(int, const char*, int)>(dlsym(RTLD_NEXT, "__openat64_2"));
  Guard guard;
  const int fd = real(dirfd, path, flags);
  Opened(dirfd, path, flags, fd);
  return fd;
}

int creat(const char* path, mode_t mode) {
  REAL(creat);
  Guard guard;
  const int fd = real_creat(path, mode);
  // creat takes no flags; these are the ones it is defined to be equal to.
  Opened(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, fd);
  return fd;
}

int creat64(const char* path, mode_t mode) {
  REAL(creat64);
  Guard guard;
  const int fd = real_creat64(path, mode);
  Opened(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, fd);
  return fd;
}

FILE* fopen(const char* path, const char* mode) {
  REAL(fopen);
  Guard guard;
  FILE* stream = real_fopen(path, mode);
  if (stream != nullptr) {
    Opened(AT_FDCWD, path, StreamFlags(mode), fileno(stream));
    // Opened has just set or cleared the flag for this descriptor, so asking Tracked here tells
    // whether the path lay below the root.
    if (Tracked(fileno(stream))) TrackStream(stream);
  }
  return stream;
}

FILE* fopen64(const char* path, const char* mode) {
  REAL(fopen64);
  Guard guard;
  FILE* stream = real_fopen64(path, mode);
  if (stream != nullptr) {
    Opened(AT_FDCWD, path, StreamFlags(mode), fileno(stream));
    if (Tracked(fileno(stream))) TrackStream(stream);
  }
  return stream;
}

FILE* fdopen(int fd, const char* mode) {
  REAL(fdopen);
  Guard guard;
  FILE* stream = real_fdopen(fd, mode);
  // The descriptor's open was recorded when it was made, so only the stream is registered here and
  // no second Open is written.
  if (stream != nullptr && Tracked(fd)) TrackStream(stream);
  return stream;
}

ssize_t write(int fd, const void* data, size_t size) {
  REAL(write);
  Guard guard;
  // Has to come before the real write, which moves the position. Untracked descriptors skip the
  // extra system calls, and their 0 is never recorded.
  const int64_t offset = Tracked(fd) ? NextWriteOffset(fd) : 0;
  const ssize_t written = real_write(fd, data, size);
  Written(fd, offset, data, written);
  return written;
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  REAL(pwrite);
  Guard guard;
  const ssize_t written = real_pwrite(fd, data, size, offset);
  Written(fd, offset, data, written);
  return written;
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
  REAL(pwrite64);
  Guard guard;
  const ssize_t written = real_pwrite64(fd, data, size, offset);
  Written(fd, offset, data, written);
  return written;
}

// Splits the result of a vector write into one Write record per buffer, stopping where the system
// stopped. With buffers of 10 and 20 bytes, an offset of 100 and 15 bytes written, it records 10
// bytes at 100 and then 5 at 110. A negative result records nothing.
static void WrittenVector(int fd, int64_t offset, const struct iovec* parts, int count,
                          ssize_t written) {
  for (int i = 0; i < count && written > 0; ++i) {
    const ssize_t part = written < static_cast<ssize_t>(parts[i].iov_len)
                             ? written
                             : static_cast<ssize_t>(parts[i].iov_len);
    Written(fd, offset, parts[i].iov_base, part);
    offset += part;
    written -= part;
  }
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  REAL(writev);
  Guard guard;
  const int64_t offset = Tracked(fd) ? NextWriteOffset(fd) : 0;
  const ssize_t written = real_writev(fd, parts, count);
  WrittenVector(fd, offset, parts, count, written);
  return written;
}

ssize_t pwritev(int fd, const struct iovec* parts, int count, off_t offset) {
  REAL(pwritev);
  Guard guard;
  const ssize_t written = real_pwritev(fd, parts, count, offset);
  WrittenVector(fd, offset, parts, count, written);
  return written;
}

ssize_t pwritev64(int fd, const struct iovec* parts, int count, off64_t offset) {
  REAL(pwritev64);
  Guard guard;
  const ssize_t written = real_pwritev64(fd, parts, count, offset);
  WrittenVector(fd, offset, parts, count, written);
  return written;
}

// A stream below the root is written straight through: nothing waits in its buffer where
// the C library would write it out unseen.
size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  REAL(fwrite);
  REAL(fflush);
  Guard guard;
  if (!TrackedStream(stream)) return real_fwrite(data, size, count, stream);
  // Pushes out whatever the stream already holds, so the direct writes below land after it and the
  // order in the file is kept.
  if (real_fflush(stream) != 0) return 0;
  const size_t total = size * count;
  size_t done = 0;
  while (done < total) {
    // This calls the write hook above, which does the recording and takes the lock a second time.
    // The loop carries on after short writes.
    const ssize_t n = write(fileno(stream), static_cast<const char*>(data) + done, total - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // fwrite reports whole items: with a size of 4 and 10 bytes written, the answer is 2. The test
  // for zero avoids dividing by it.
  return size == 0 ? 0 : done / size;
}

int fclose(FILE* stream) {
  REAL(fclose);
  Guard guard;
  // The descriptor must be read now, as the stream may not be touched once it has been closed.
  const int fd = fileno(stream);
  const bool ours = TrackedStream(stream);
  ForgetStream(stream);
  const int result = real_fclose(stream);
  // fclose closes the descriptor inside the C library, where the close hook does not see it, so
  // the Close record is written and the flag cleared here.
  if (ours && Recording() && Tracked(fd)) {
    Record(powercut::Op::Close, fd, 0, 0, nullptr, 0, nullptr, 0);
    tracked[fd] = false;
  }
  return result;
}

// A folder read through a DIR (std::filesystem's iterators) is closed inside the C library.
int closedir(DIR* folder) {
  REAL(closedir);
  Guard guard;
  const int fd = dirfd(folder);
  // A DIR made with fdopendir from a descriptor that was opened through these hooks is tracked;
  // its number must be fetched before closedir frees the DIR.
  const bool ours = Tracked(fd);
  const int result = real_closedir(folder);
  if (ours && Recording()) {
    Record(powercut::Op::Close, fd, 0, 0, nullptr, 0, nullptr, 0);
    tracked[fd] = false;
  }
  return result;
}

int ftruncate(int fd, off_t length) {
  REAL(ftruncate);
  Guard guard;
  const int result = real_ftruncate(fd, length);
  if (result == 0 && Recording() && Tracked(fd)) {
    // The new length goes in a. TruncatePath below uses the same field, with a path in place of
    // the descriptor.
    Record(powercut::Op::Truncate, fd, length, 0, nullptr, 0, nullptr, 0);
  }
  return result;
}

int ftruncate64(int fd, off64_t length) {
  REAL(ftruncate64);
  Guard guard;
  const int result = real_ftruncate64(fd, length);
  if (result == 0 && Recording() && Tracked(fd)) {
    Record(powercut::Op::Truncate, fd, length, 0, nullptr, 0, nullptr, 0);
  }
  return result;
}

int truncate(const char* path, off_t length) {
  REAL(truncate);
  Guard guard;
  const int result = real_truncate(path, length);
  if (result == 0) PathChanged(powercut::Op::TruncatePath, AT_FDCWD, path, length);
  return result;
}

int truncate64(const char* path, off64_t length) {
  REAL(truncate64);
  Guard guard;
  const int result = real_truncate64(path, length);
  if (result == 0) PathChanged(powercut::Op::TruncatePath, AT_FDCWD, path, length);
  return result;
}

int fsync(int fd) {
  REAL(fsync);
  Guard guard;
  const int result = real_fsync(fd);
  // Folders opened below the root are tracked like files, so syncing a folder is recorded too.
  if (result == 0 && Recording() && Tracked(fd)) {
    Record(powercut::Op::Sync, fd, 0, 0, nullptr, 0, nullptr, 0);
  }
  return result;
}

int fdatasync(int fd) {
  REAL(fdatasync);
  Guard guard;
  const int result = real_fdatasync(fd);
  if (result == 0 && Recording() && Tracked(fd)) {
    // The 1 in a sets fdatasync apart from fsync, which records 0.
    Record(powercut::Op::Sync, fd, 1, 0, nullptr, 0, nullptr, 0);
  }
  return result;
}

int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags) {
  REAL(sync_file_range);
  Guard guard;
  const int result = real_sync_file_range(fd, offset, count, flags);
  if (result == 0 && Recording() && Tracked(fd)) {
    // Here a is the start of the range and b its length, both as the caller gave them. The flags
    // are not recorded.
    Record(powercut::Op::SyncRange, fd, offset, count, nullptr, 0, nullptr, 0);
  }
  return result;
}

void sync() {
  REAL(sync);
  Guard guard;
  real_sync();
  if (Recording()) Record(powercut::Op::SyncAll, -1, 0, 0, nullptr, 0, nullptr, 0);
}

int syncfs(int fd) {
  REAL(syncfs);
  Guard guard;
  const int result = real_syncfs(fd);
  if (result == 0 && Recording()) {
    Record(powercut::Op::SyncAll, -1, 0, 0, nullptr, 0, nullptr, 0);
  }
  return result;
}

int close(int fd) {
  REAL(close);
  Guard guard;
  const bool ours = Tracked(fd);
  const int result = real_close(fd);
  // The result is not consulted: Linux releases the descriptor even when close reports an error
  // such as EIO, so the number may be given out again at once.
  if (ours && Recording()) {
    Record(powercut::Op::Close, fd, 0, 0, nullptr, 0, nullptr, 0);
    tracked[fd] = false;
  }
  return result;
}

int rename(const char* from, const char* to) {
  REAL(rename);
  Guard guard;
  const int result = real_rename(from, to);
  if (result == 0) TwoPathsChanged(powercut::Op::Rename, AT_FDCWD, from, AT_FDCWD, to);
  return result;
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  REAL(renameat);
  Guard guard;
  const int result = real_renameat(fromDir, from, toDir, to);
  if (result == 0) TwoPathsChanged(powercut::Op::Rename, fromDir, from, toDir, to);
  return result;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  REAL(renameat2);
  Guard guard;
  const int result = real_renameat2(fromDir, from, toDir, to, flags);
  if (result == 0) {
    // Once it has succeeded, RENAME_NOREPLACE has had the same effect as a plain rename. Other
    // flags, such as RENAME_EXCHANGE which swaps the two names, do something a Rename record
    // cannot express.
    TwoPathsChanged(
        flags == 0 || flags == RENAME_NOREPLACE ? powercut::Op::Rename : powercut::Op::Unsupported,
        fromDir, from, toDir, to);
  }
  return result;
}

int link(const char* from, const char* to) {
  REAL(link);
  Guard guard;
  const int result = real_link(from, to);
  // The existing name comes first and the new one second, the same order as for a rename.
  if (result == 0) TwoPathsChanged(powercut::Op::Link, AT_FDCWD, from, AT_FDCWD, to);
  return result;
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  REAL(linkat);
  Guard guard;
  const int result = real_linkat(fromDir, from, toDir, to, flags);
  if (result == 0) TwoPathsChanged(powercut::Op::Link, fromDir, from, toDir, to);
  return result;
}

int unlink(const char* path) {
  REAL(unlink);
  Guard guard;
  const int result = real_unlink(path);
  if (result == 0) PathChanged(powercut::Op::Unlink, AT_FDCWD, path);
  return result;
}

int rmdir(const char* path) {
  REAL(rmdir);
  Guard guard;
  const int result = real_rmdir(path);
  if (result == 0) PathChanged(powercut::Op::RemoveFolder, AT_FDCWD, path);
  return result;
}

int unlinkat(int dirfd, const char* path, int flags) {
  REAL(unlinkat);
  Guard guard;
  const int result = real_unlinkat(dirfd, path, flags);
  if (result == 0) {
    // With AT_REMOVEDIR, unlinkat behaves as rmdir, so the flag decides which operation is logged.
    PathChanged((flags & AT_REMOVEDIR) != 0 ? powercut::Op::RemoveFolder : powercut::Op::Unlink,
                dirfd, path);
  }
  return result;
}

int remove(const char* path) {
  REAL(remove);
  Guard guard;
  // Has to be asked before the removal, since afterwards nothing is left to examine.
  const bool folder = IsFolder(AT_FDCWD, path);
  const int result = real_remove(path);
  if (result == 0) {
    PathChanged(folder ? powercut::Op::RemoveFolder : powercut::Op::Unlink, AT_FDCWD, path);
  }
  return result;
}

int mkdir(const char* path, mode_t mode) {
  REAL(mkdir);
  Guard guard;
  const int result = real_mkdir(path, mode);
  if (result == 0) PathChanged(powercut::Op::MakeFolder, AT_FDCWD, path);
  return result;
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
  REAL(mkdirat);
  Guard guard;
  const int result = real_mkdirat(dirfd, path, mode);
  if (result == 0) PathChanged(powercut::Op::MakeFolder, dirfd, path);
  return result;
}

int symlink(const char* target, const char* path) {
  REAL(symlink);
  Guard guard;
  const int result = real_symlink(target, path);
  // The path recorded is that of the new link, not its target. A link made outside the root leaves
  // no record and does not spoil the log.
  if (result == 0) PathChanged(powercut::Op::Unsupported, AT_FDCWD, path);
  return result;
}

ssize_t sendfile(int out, int in, off_t* offset, size_t count) {
  REAL(sendfile);
  Guard guard;
  const ssize_t result = real_sendfile(out, in, offset, count);
  // Only the destination matters, because the source is merely read. A result of 0 moved no bytes,
  // so it does not make the log unusable.
  if (result > 0 && Recording() && Tracked(out)) {
    Record(powercut::Op::Unsupported, out, 0, 0, nullptr, 0, nullptr, 0);
  }
  return result;
}

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t count,
                        unsigned int flags) {
  REAL(copy_file_range);
  Guard guard;
  const ssize_t result = real_copy_file_range(in, inOffset, out, outOffset, count, flags);
  // The same rule as for sendfile: copying from a file below the root to one elsewhere is not
  // recorded.
  if (result > 0 && Recording() && Tracked(out)) {
    Record(powercut::Op::Unsupported, out, 0, 0, nullptr, 0, nullptr, 0);
  }
  return result;
}

}  // extern "C"
