/*
 * Keeps the records on disk that let an interrupted install be undone or tidied up. Begin saves an
 * archive's length and the regions an update may overwrite; Commit then drops that record or
 * replaces it with a compaction note, which EndCompaction removes. RollBack reads the record back
 * and applies it through ReadInstallRecord and ApplyInstallRecord. A separate text record lists
 * the folders where a process may leave temporary files, for RemoveTargetLeftovers to clear.
 * Records are removed last, after the work they describe, so an interrupted recovery can be
 * repeated.
 */
#include "update/install/install_journal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/files/atomic_file.h"
#include "platform/files/durable_file.h"
#include "platform/files/links.h"
#include "platform/text/display_text.h"

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace update {

namespace {

// Record files: a magic of 8 bytes naming the kind, then fields in little-endian order, then
// a 64-bit FNV-1a checksum of everything before it.
constexpr std::string_view kUndoMagic = "VMUNDO01";
// An undo record and a compaction note share one file name per archive, so this magic is what
// tells them apart.
constexpr std::string_view kCompactionMagic = "VMCOMP01";

// Serves both as the check at the end of a record and as the source of its file name, so changing
// it would make existing records unreadable and leave them under names that are no longer looked
// up.
std::uint64_t Checksum(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Collects the whole record in memory; the disk is touched only in Commit, which is to be called
// once, as it appends the checksum to the same buffer.
class RecordWriter {
 public:
  void Bytes(const void* data, std::size_t size) {
    const auto* begin = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), begin, begin + size);
  }
  void Number(std::uint64_t value) {
    // Lowest byte first whatever the machine's own order: 0x0102 is stored as 02 01 and six zero
    // bytes.
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  void Text(std::string_view text) {
    Number(text.size());
    Bytes(text.data(), text.size());
  }
  // Writes the record in one step: nothing, or all of it.
  void Commit(const std::filesystem::path& file) {
    // The checksum is computed before Number appends it, so it covers everything except itself.
    Number(Checksum(bytes_.data(), bytes_.size()));
    platform::ReplaceFile(file, std::as_bytes(std::span(bytes_.data(), bytes_.size())));
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads the fields in the order RecordWriter wrote them and returns false instead of running past
// the end. It holds a reference, so the vector must outlive the reader.
class RecordReader {
 public:
  explicit RecordReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  bool Bytes(void* out, std::size_t size) {
    // at_ never passes the end, so the subtraction cannot wrap; at_ + size could with a huge size.
    if (bytes_.size() - at_ < size) return false;
    std::memcpy(out, bytes_.data() + at_, size);
    at_ += size;
    return true;
  }
  bool Number(std::uint64_t& value) {
    std::uint8_t raw[8];
    if (!Bytes(raw, 8)) return false;
    value = 0;
    // Widened before the shift, since shifting a plain int by 32 or more is undefined.
    for (int i = 0; i < 8; ++i) value |= std::uint64_t{raw[i]} << (8 * i);
    return true;
  }
  bool Text(std::string& text) {
    std::uint64_t size = 0;
    if (!Number(size) || size > bytes_.size() - at_) return false;
    text.assign(reinterpret_cast<const char*>(bytes_.data() + at_), size);
    at_ += size;
    return true;
  }
  std::size_t Left() const { return bytes_.size() - at_; }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_ = 0;
};

// UTF-8 on every platform, so that a path survives the round trip through a record whatever the
// system's code page.
std::string PathText(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path PathFromText(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

platform::FileError Failure(const std::string& action, const std::filesystem::path& path,
                            const std::string& reason) {
  return platform::FileError(action + " '" + platform::DisplayPath(path) + "': " + reason);
}

// One record per archive: an archive is changed by one install at a time, and the name
// stays the same across runs, so a new run finds an old record under the name it would use.
std::filesystem::path UndoRecordFile(const std::filesystem::path& folder,
                                     const std::filesystem::path& archive) {
  // The name depends on the exact spelling of the path, which is why Begin makes the path absolute
  // before it comes here.
  const std::string text = PathText(archive);
  char name[32];
  std::snprintf(name, sizeof(name), "%016llx",
                static_cast<unsigned long long>(
                    Checksum(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  return folder / (std::string(name) + kUndoRecordExtension);
}

void WriteCompactionRecord(const std::filesystem::path& file,
                           const std::filesystem::path& archive) {
  RecordWriter writer;
  writer.Bytes(kCompactionMagic.data(), kCompactionMagic.size());
  writer.Text(PathText(archive));
  writer.Commit(file);
}

// A file that is already gone is no error, so a removal can be repeated. The folder is synced
// afterwards so that the removal itself reaches the disk.
void RemoveRecordFile(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::remove(file, error);
  if (error) throw Failure("Cannot remove", file, platform::DisplayTextFromSystem(error.message()));
  platform::SyncFolder(file.parent_path());
}

}  // namespace

// A moved-from path need not be empty, so std::exchange empties it explicitly; otherwise two
// journals could name the same record.
ArchiveJournal::ArchiveJournal(ArchiveJournal&& other) noexcept
    : file_(std::exchange(other.file_, {})), archive_(std::exchange(other.archive_, {})) {}

ArchiveJournal& ArchiveJournal::operator=(ArchiveJournal&& other) noexcept {
  file_ = std::exchange(other.file_, {});
  archive_ = std::exchange(other.archive_, {});
  return *this;
}

// Has to run before the archive is changed, as it copies the old bytes out of the file itself. The
// record holds the path, the length, the number of regions, and then offset, length and bytes for
// each region.
ArchiveJournal ArchiveJournal::Begin(const std::filesystem::path& folder,
                                     const std::filesystem::path& archive, std::uint64_t length,
                                     const std::vector<platform::FileRegion>& regions) {
  // Recovery may run with another current folder, where a relative path would lead elsewhere.
  const std::filesystem::path path = std::filesystem::absolute(archive);

  RecordWriter writer;
  writer.Bytes(kUndoMagic.data(), kUndoMagic.size());
  writer.Text(PathText(path));
  writer.Number(length);
  writer.Number(regions.size());
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer;
  for (const platform::FileRegion& region : regions) {
    buffer.resize(static_cast<std::size_t>(region.length));
    in.seekg(static_cast<std::streamoff>(region.offset));
    // A short read throws before anything is committed, so an incomplete undo record never reaches
    // the disk.
    if (!in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
      throw Failure("Cannot read", path, "the archive ends early");
    }
    writer.Number(region.offset);
    writer.Number(region.length);
    writer.Bytes(buffer.data(), buffer.size());
  }
  ArchiveJournal journal;
  journal.file_ = UndoRecordFile(folder, path);
  journal.archive_ = path;
  writer.Commit(journal.file_);
  return journal;
}

// With a compaction to follow, file_ stays set, because the note now lies under that name and
// EndCompaction still has to remove it.
void ArchiveJournal::Commit(bool compactionFollows) {
  if (!Active()) return;
  if (compactionFollows) {
    // Replacing the undo record by the note is one step: there is never a moment without
    // either.
    WriteCompactionRecord(file_, archive_);
    return;
  }
  RemoveRecordFile(std::exchange(file_, {}));
}

void ArchiveJournal::EndCompaction() {
  if (!Active()) return;
  RemoveRecordFile(std::exchange(file_, {}));
}

// Works from the record on disk, as a recovery after a restart would. file_ is cleared only after
// success, so a failed attempt still names its record.
void ArchiveJournal::RollBack() {
  if (!Active()) return;
  std::optional<InstallRecord> record = ReadInstallRecord(file_);
  if (!record) throw Failure("Cannot read", file_, "the undo record is damaged");
  ApplyInstallRecord(file_, *record);
  file_.clear();
}

// Gives nothing for a file that cannot be opened, is too short, fails its checksum, has an unknown
// magic or has fields running past its end.
std::optional<InstallRecord> ReadInstallRecord(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  // Magic and checksum take 16 bytes together; with fewer than 8 the subtraction below would wrap.
  if (bytes.size() < kUndoMagic.size() + 8) return std::nullopt;
  const std::size_t body = bytes.size() - 8;
  std::uint64_t stored = 0;
  for (int i = 0; i < 8; ++i) stored |= std::uint64_t{bytes[body + i]} << (8 * i);
  if (stored != Checksum(bytes.data(), body)) return std::nullopt;

  // Without the checksum, so that the reader cannot take its bytes for a field.
  const std::vector<std::uint8_t> content(bytes.begin(), bytes.begin() + body);
  RecordReader reader(content);
  char magic[8];
  std::string archive;
  if (!reader.Bytes(magic, sizeof(magic)) || !reader.Text(archive)) return std::nullopt;
  InstallRecord record;
  record.archive = PathFromText(archive);
  const std::string_view kind(magic, sizeof(magic));
  // A compaction note ends after the path: the archive's contents were complete when it was
  // written, so there is nothing to restore.
  if (kind == kCompactionMagic) {
    record.kind = InstallRecord::Kind::Compaction;
    return record;
  }
  if (kind != kUndoMagic) return std::nullopt;
  std::uint64_t count = 0;
  if (!reader.Number(record.length) || !reader.Number(count)) return std::nullopt;
  for (std::uint64_t i = 0; i < count; ++i) {
    InstallRecord::Saved saved;
    // The length is checked against what is left before the buffer is sized by it, so a wrong
    // value cannot ask for a huge allocation; the read below then cannot fall short.
    if (!reader.Number(saved.region.offset) || !reader.Number(saved.region.length) ||
        saved.region.length > reader.Left()) {
      return std::nullopt;
    }
    saved.bytes.resize(static_cast<std::size_t>(saved.region.length));
    reader.Bytes(saved.bytes.data(), saved.bytes.size());
    record.saved.push_back(std::move(saved));
  }
  return record;
}

// Can be run again after an interruption: it sets a fixed length and writes fixed bytes at fixed
// offsets, and the record goes last. If the archive is gone or is a link, only the record is
// removed.
void ApplyInstallRecord(const std::filesystem::path& file, const InstallRecord& record) {
  std::error_code missing;
  // A link (on Windows any reparse point) in the archive's place is no archive of the client's.
  const bool archiveThere =
      std::filesystem::is_regular_file(std::filesystem::symlink_status(record.archive, missing)) &&
      !platform::IsLinkOrReparsePoint(record.archive, missing);
  std::string error;
  // Needed for both kinds; for a compaction note it is the only work on the archive.
  if (archiveThere && !platform::MpqArchive::RemoveCompactionLeftovers(record.archive, error)) {
    throw platform::FileError("Cannot remove " + error);
  }
  if (record.kind == InstallRecord::Kind::Undo && archiveThere) {
    // Cut back first: that gives space back before anything is written.
    std::error_code failure;
    // An archive recorded at 1,000 bytes that has grown to 1,300 loses the 300 added at its end;
    // the saved regions then restore what was overwritten before that.
    std::filesystem::resize_file(record.archive, record.length, failure);
    if (failure)
      throw Failure("Cannot restore", record.archive,
                    platform::DisplayTextFromSystem(failure.message()));
    {
      // Opened with in as well as out, since out alone would empty the file.
      std::fstream out(record.archive, std::ios::binary | std::ios::in | std::ios::out);
      for (const InstallRecord::Saved& saved : record.saved) {
        out.seekp(static_cast<std::streamoff>(saved.region.offset));
        out.write(reinterpret_cast<const char*>(saved.bytes.data()),
                  static_cast<std::streamsize>(saved.bytes.size()));
      }
      // A failed open, seek or write leaves the stream in a failed state, so this one check covers
      // them all.
      if (!out.flush()) {
        throw Failure("Cannot restore", record.archive, std::strerror(errno));
      }
    }
    // Has to come before the record is removed: a power cut between the two must not leave a
    // half-restored archive without its undo record.
    platform::SyncFile(record.archive);
  }
  RemoveRecordFile(file);
}

// --- Target folders --------------------------------------------------------------------------

TargetFolderRecord::TargetFolderRecord(std::filesystem::path recordFolder)
    : file_(std::move(recordFolder) / kTargetFolderRecordName) {}

// An object that noted nothing leaves the file alone, as it may be the record of an earlier run.
TargetFolderRecord::~TargetFolderRecord() {
  if (noted_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

void TargetFolderRecord::Note(const std::filesystem::path& folder) {
  for (const std::filesystem::path& noted : noted_) {
    if (noted == folder) return;
  }
  // Rewritten whole each time: a handful of folders per patch.
  std::string text = std::to_string(getpid()) + "\n";
  for (const std::filesystem::path& noted : noted_) text += PathText(noted) + "\n";
  text += PathText(folder) + "\n";
  platform::ReplaceFile(file_, text);
  // Added only after the file was replaced, so a folder whose note failed is written again at the
  // next call.
  noted_.push_back(folder);
}

// The first line is the writer's process id, each further line a folder. A missing or empty file
// gives an empty writer and no folders.
TargetFolderList ReadTargetFolderRecord(const std::filesystem::path& recordFile) {
  TargetFolderList list;
  std::ifstream in(recordFile, std::ios::binary);
  std::getline(in, list.writer);
  std::string folder;
  while (!list.writer.empty() && std::getline(in, folder))
    list.folders.push_back(PathFromText(folder));
  return list;
}

// Deletes only files that carry the recorded writer's id: for writer 412, "a.mpq.tmp-412-7" goes,
// while "a.mpq.tmp-413-7" and "a.mpq.tmp-412-7x" stay. Files that cannot be removed are passed
// over, and the record is dropped all the same.
void RemoveTargetLeftovers(const std::filesystem::path& recordFile, const TargetFolderList& list) {
  // Temporary files are named "<target>.tmp-<pid>-<number>" by the process that wrote them.
  const std::string marker = ".tmp-" + list.writer + "-";
  for (const std::filesystem::path& folder : list.folders) {
    if (list.writer.empty()) break;
    std::error_code error;
    // The overloads taking an error code do not throw, so a folder that is missing or unreadable
    // only ends its own loop and the next one is still searched.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      const std::string name = PathText(it->path().filename());
      const std::size_t at = name.rfind(marker);
      if (at == std::string::npos) continue;
      const std::string_view number = std::string_view(name).substr(at + marker.size());
      if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) {
        continue;
      }
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
  RemoveRecordFile(recordFile);
}

}  // namespace update
