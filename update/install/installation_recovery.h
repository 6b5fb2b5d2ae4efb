#pragma once
// One install at a time per installation, and an installation put right after an install that
// was cut short (a kill, a power cut, a failure that could not undo its archive at once).
//
// Whoever downloads into or installs onto an installation holds its lock, a whole-file lock
// on a file in the installation's record folder; the system drops it when its holder ends in
// any way. Recovery takes the same lock, so it never undoes an install another launcher is
// carrying out right now.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_lock.h"
#include "platform/text/translate.h"

namespace update {

// What the player is told when another launcher is updating the same client.
inline constexpr char kInstallationBusyText[] = TR_NOOP(
    "InstallationRecovery",
    "Клиент уже обновляется другой копией программы запуска. Дождитесь окончания обновления.");

// The folder of an installation's install records and its lock: "veyrmoor-install" in the
// client's base folder ClientPath (in the launcher's form, with backslashes).
std::filesystem::path InstallRecordFolder(std::string_view clientPath);

// Takes the installation's lock without waiting, making the record folder when missing. The
// result is Held, Busy (another launcher holds it) or Failed (with the reason in Error()).
platform::FileLock LockInstallation(std::string_view clientPath);

struct RecoveryResult {
  enum class Outcome {
    NothingToDo,  // no install was cut short
    Recovered,    // archives put back, leftovers removed, or records set aside
    Busy,         // another launcher holds the lock: its install is running, not cut short
    Failed,       // something could not be put right; error says what; its record stays
  };
  Outcome outcome = Outcome::NothingToDo;
  std::string error;
  // The records that named a path no install of this client writes (record_paths.h), each a
  // line saying which, under what name it was kept, and why. Nothing of them was carried out.
  std::vector<std::string> setAside;
};

// The name a record that is not obeyed is kept under, in the record folder, for the player to
// send in: recovery never reads it again.
inline constexpr char kSetAsideExtension[] = ".set-aside";

// Puts back every archive that an unfinished install was changing, exactly as it was before
// that install, and removes what such an install left behind: the temporary files of its
// "[file]" targets, an abandoned compaction copy, the records themselves. The next press then
// runs the whole patch again from its first line, onto archives as they were.
//
// A record is obeyed only for paths inside the client folder (RecordPathProblem), and for
// "[file]" targets also inside the launcher's own folder, where relative targets lie; any other
// record is set aside and listed in the result.
//
// Takes the installation's lock for the time it works, unless the caller passes the lock it
// holds already (the same process taking it twice would find it busy).
RecoveryResult RecoverInstallation(std::string_view clientPath,
                                   const platform::FileLock* heldLock = nullptr);

// Says in the support log what a recovery found and did.
void LogRecovery(const RecoveryResult& result);

}  // namespace update
