#pragma once
// Where a download's body goes: "<target>.part", written as the bytes arrive (memory stays flat
// whatever the archive's size) and renamed over the target only on Commit, once the whole file
// is there and on disk.
//
// A transfer that breaks off (the line drops, the server falls silent, the launcher closes)
// leaves the partial file for the next attempt, with a small record beside it,
// "<target>.resume": the address it came from, the server's validator (ETag or Last-Modified)
// and the whole file's length. The next download of the same address then asks only for the
// rest, on condition that the server's file is still the same one. A file whose server gave no
// validator cannot be continued safely and is removed instead.
//
// Given the size and hash info.txt names for the file, the sink checks the body against them as
// it arrives and, when it commits, that the whole file is there and hashes right: the check is
// the sink's own, so no caller can put a wrong file in place by forgetting it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/files/atomic_file.h"
#include "platform/net/http.h"
#include "update/download/patch_manifest.h"

// A 206 whose range does not continue the partial file where it ends, or whose whole length
// differs from the one recorded.
class RangeNotContinued : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FileSink : public platform::HttpSink {
 public:
  // Opens the partial file at once, so a missing or unwritable folder fails before any byte is
  // fetched; keeps what it holds only when the record says it can be continued from `url`.
  // Throws platform::FileError.
  FileSink(std::filesystem::path target, std::string url);
  // The same, validating the body against `expected` (PatchDownloadValidator); `name` is what
  // its messages call the file. Start and Write then also throw platform::SignatureError, and so
  // does Commit, before the rename, for a file that is short or hashes differently.
  FileSink(std::filesystem::path target, std::string url, const PatchDigest& expected,
           std::string name);
  // An uncommitted sink leaves a partial file that can be continued, and removes one that
  // cannot.
  ~FileSink();
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  // The request that continues the partial file; nothing when the download starts afresh.
  std::optional<platform::HttpResumeRequest> Resume() const;
  // Drops what the partial file holds: the next body is the whole file.
  void StartOver();
  // The next request goes to another host serving the same file at `url`. With a digest the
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
  // partial file is then dropped), or platform::SignatureError when it is not the file the
  // digest describes.
  void Commit();
  // Removes the partial file and its record (the disk filled up: they would only take the
  // room the player needs). Nothing after a Commit.
  void Discard();

  const std::filesystem::path& Target() const { return target_; }
  const std::filesystem::path& PartialPath() const { return file_.Path(); }

 private:
  void SaveRecord() const;
  void RemoveRecord() const;

  std::filesystem::path target_;
  std::filesystem::path recordPath_;
  std::string url_;
  std::string validator_;  // empty: the partial file cannot be continued
  std::int64_t total_ = -1;
  platform::PartialFile file_;
  std::optional<PatchDownloadValidator> digestCheck_;  // given the digest the file must have
  bool finished_ = false;                              // committed or discarded
  bool hostChanged_ = false;  // ContinueOn: the part on disk came from another host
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
