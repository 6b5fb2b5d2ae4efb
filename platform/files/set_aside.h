#pragma once
// Files that an install renamed aside because a running program held them (see
// AtomicFileWriter::Commit with InUseTarget::kSetAside): "<name>.veyrmoor-old-<n>" beside the
// new file. Nothing uses them once their program has ended, so each start clears them away.
// The mark in the name is the launcher's own: the sweep runs over whatever folder the launcher
// was put in (a client folder, a home folder), where a player's own "notes.old-1" must stay.
#include <filesystem>
#include <string_view>

namespace platform {

// True for a file name in the set-aside form: anything, ".veyrmoor-old-", then digits only.
bool IsSetAsideName(std::string_view name);

// Removes the set-aside files in folder and in its subfolders down to two levels (where a
// program's libraries and plug-ins lie). A file still in use (a launcher that has not ended
// yet holds its old image) or otherwise refused stays for a later start; nothing is reported.
void RemoveSetAsideFiles(const std::filesystem::path& folder);

}  // namespace platform
