#pragma once
// Where a download's body goes: "<target>.part" (or a name in a work folder of the caller's),
// written as the bytes arrive (memory stays flat whatever the archive's size) and renamed over
// the target only on Commit, once the whole file is there and on disk.
//
// A transfer that breaks off (the line drops, the server falls silent, the launcher closes)
// leaves the partial file for the next attempt, with a small record beside it,
// "<target>.resume": the address it came from, the hosts whose bytes it holds, the server's
// validator (ETag or Last-Modified) and the whole file's length. The next download of the same
// address then asks only for the rest, on condition that the server's file is still the same one. A
// file whose server gave no validator cannot be continued safely and is removed instead.
//
// ValidatingSink, given the size and hash info.txt names for the file, checks the body against
// them as it arrives and, when it commits, that the whole file is there and hashes right: the
// check is the sink's own, so no caller can put a wrong file in place by forgetting it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/net/http.h"
#include "update/download/patch_manifest.h"

namespace update {

// A 206 whose range does not continue the partial file where it ends, or whose whole length
// differs from the one recorded.
class RangeNotContinued : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The address the partial file at "<workStem>.part" (or "<target>.part") was last fetched from,
// as its record says; nothing without a record that reads.
std::optional<std::string> PartialFileAddress(const std::filesystem::path& workStemOrTarget);

class FileSink : public platform::HttpSink {
 public:
  // Opens the partial file at once, so a missing or unwritable folder fails before any byte is
  // fetched; keeps what it holds only when the record says it can be continued from `url`.
  // The partial file and its record are "<workStem>.part" and "<workStem>.resume"; without a
  // stem they lie beside the target. Throws platform::FileError.
  FileSink(std::filesystem::path target, std::string url, std::filesystem::path workStem = {});
  // An uncommitted sink leaves a partial file that can be continued, and removes one that
  // cannot.
  ~FileSink();
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  // The request that continues the partial file; nothing when the download starts afresh.
  std::optional<platform::HttpResumeRequest> Resume() const;
  // Drops what the partial file holds: the next body is the whole file.
  void StartOver();
  // The next request goes to another host serving the same file at `url`. With a digest (a
  // ValidatingSink) the
  // bytes on disk stay and Resume asks the new host for the rest without a condition (its
  // validator means nothing to another server; the hash at the end vouches for the join);
  // without one nothing proves the two hosts' files the same, so the file starts over.
  void ContinueOn(std::string url);
  // After every host failed: records the part on disk, when it can be continued, as one of
  // `url`, where the next attempt starts, so that attempt asks for the rest (its If-Range tells
  // whether that host's file is the same one; the digest checks the whole anyway). Without a
  // digest a part from another host cannot be trusted to join that host's file: it is dropped.
  void KeepFor(std::string url);

  // A 206 continues the partial file (throws RangeNotContinued when it does not fit); any
  // other 2xx body is the whole file and starts it over.
  void Start(const platform::HttpResponseHead& head) override;
  void Write(const char* data, std::size_t size) override;  // throws platform::FileError
  // Flushes the file and renames it over the target. Throws platform::FileError, or
  // platform::HttpError when the file is shorter or longer than the server said it is (the
  // partial file is then dropped, the sink left usable for another host).
  virtual void Commit();
  // Removes the partial file and its record (the disk filled up: they would only take the
  // room the player needs). Nothing after a Commit.
  void Discard();

  const std::filesystem::path& Target() const { return target_; }
  // The hosts whose bytes the partial file holds, in the order they sent them (kept in the
  // record, so that a part continued later still says who began it).
  const std::vector<std::string>& Senders() const { return senders_; }
  // Whether the body now arriving continues bytes that were there before it (a 206).
  bool Continued() const { return continued_; }

 protected:
  // Whether Commit checks the whole file against a known digest: only then may bytes from two
  // hosts be joined, or a part be continued without a validator.
  virtual bool ChecksWholeFile() const { return false; }

 public:
  const std::filesystem::path& PartialPath() const { return file_.Path(); }

 private:
  void SaveRecord() const;
  void RemoveRecord() const;

  std::filesystem::path target_;
  std::filesystem::path recordPath_;
  std::string url_;
  std::string validator_;  // empty: the partial file cannot be continued
  std::vector<std::string> senders_;
  std::int64_t total_ = -1;
  platform::PartialFile file_;
  bool finished_ = false;     // committed or discarded
  bool hostChanged_ = false;  // ContinueOn: the part on disk came from another host
  bool continued_ = false;    // the current body continues the partial file
};

// A FileSink that validates the body against the digest info.txt gives (PatchDownloadValidator;
// `name` is what its messages call the file): bytes past the size never reach the disk, and
// Commit refuses a file that is short or hashes differently before the rename. Start, Write
// and Commit then also throw platform::SignatureError. Defined here, in the header, so that
// FileSink alone needs no hash (the MinGW cross-build has none).
class ValidatingSink final : public FileSink {
 public:
  ValidatingSink(std::filesystem::path target, std::string url, const PatchDigest& expected,
                 std::string name, std::filesystem::path workStem = {})
      : FileSink(std::move(target), std::move(url), std::move(workStem)),
        validator_(expected, std::move(name)) {}

  // A 206 continues what the partial file holds from its offset on; any other body is the
  // whole file.
  void Start(const platform::HttpResponseHead& head) override {
    FileSink::Start(head);
    validator_.Start(head.status == 206 ? static_cast<std::uint64_t>(head.offset) : 0, head.total);
  }
  void Write(const char* data, std::size_t size) override {
    validator_.Validate(data, size);
    FileSink::Write(data, size);
  }
  void Commit() override {
    validator_.Finish(PartialPath());
    FileSink::Commit();
  }

 protected:
  bool ChecksWholeFile() const override { return true; }

 private:
  PatchDownloadValidator validator_;
};

// "<target>.part", where FileSink keeps a download that has not completed.
std::filesystem::path PartialPathOf(const std::filesystem::path& target);
// "<target>.resume", the record beside it.
std::filesystem::path ResumeRecordPathOf(const std::filesystem::path& target);

// Clears the folder of PatchFile ("patches\patch_<tag>.mpq") of what failed downloads left:
// every partial file and record that belongs to another archive (a step no longer in the
// chain), PatchFile's own when it cannot be continued (no record, or no validator in it), and
// the temporary files of writes that a killed launcher left behind. Failures are ignored; the
// next download copes with whatever is left. Call it only while no download runs.
void RemoveStalePartialDownloads(const std::string& PatchFile);

}  // namespace update
