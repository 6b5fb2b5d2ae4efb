#pragma once
// Making what was written survive a power cut, for files written by others (the archive
// library) and for replacing a whole file by a finished one. Failures throw FileError naming
// the file and the system's reason.
#include <filesystem>

#include "platform/files/atomic_file.h"

namespace platform {

// Waits until the file's content is on disk.
void SyncFile(const std::filesystem::path& file);

// Waits until the folder's entries (files created, renamed, removed) are on disk. A failure
// is not reported: the entries are in place for everyone reading the folder by then.
void SyncFolder(const std::filesystem::path& folder);

// Creates the folder and every missing folder above it, each one's name made durable in the
// folder above it before anything is put in it: a file flushed into a folder whose own name
// a power cut lost would be lost with it. Throws FileError.
void MakeFoldersDurably(const std::filesystem::path& folder);

// Puts the finished file `from` in the place of `to` in one step and makes the change durable:
// a reader finds either the old file or the whole new one.
void RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace platform
