// The archive library's error codes as text.
#include <StormLib.h>

#include <cstring>

#include "platform/mpq/mpq_archive.h"
#include "platform/text/display_text.h"

namespace platform {

std::string MpqErrorText(unsigned errorCode) {
  switch (errorCode) {
    case ERROR_SUCCESS:
      return "Unknown error";
    case ERROR_BAD_FORMAT:
      return "Not an MPQ archive";
    case ERROR_NO_MORE_FILES:
      return "No more files";
    case ERROR_HANDLE_EOF:
      return "Unexpected end of file";
    case ERROR_CAN_NOT_COMPLETE:
      return "The operation cannot be completed";
    case ERROR_FILE_CORRUPT:
      return "The archive or the file in it is damaged";
    case ERROR_UNKNOWN_FILE_KEY:
      return "The file's encryption key is unknown";
    case ERROR_CHECKSUM_ERROR:
      return "Checksum mismatch";
    case ERROR_INTERNAL_FILE:
      return "Not allowed on the archive's internal file";
    case ERROR_MARKED_FOR_DELETE:
      return "The file is marked as deleted";
    case ERROR_FILE_INCOMPLETE:
      return "The file is incomplete";
    case ERROR_UNKNOWN_FILE_NAMES:
      return "The names of some files in the archive are unknown";
    default:
#ifdef _WIN32
      // On Windows the library reports the system's own codes.
      return SystemErrorText(errorCode);
#else
      // On POSIX the library reports errno values.
      return std::strerror(static_cast<int>(errorCode));
#endif
  }
}

}  // namespace platform
