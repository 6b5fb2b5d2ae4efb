#include <pthread.h>

#include <string>

#include "platform/process/thread_name.h"

namespace platform {

void NameCurrentThread(std::string_view name) {
  // The kernel refuses a name of 16 bytes or more instead of cutting it.
  const std::string shortName(name.substr(0, 15));
  pthread_setname_np(pthread_self(), shortName.c_str());
}

}  // namespace platform
