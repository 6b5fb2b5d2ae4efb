#pragma once
// What each system's backend reads from the user's locale; platform/locale.cpp adds the
// test override on top.
#include "platform/locale.h"

namespace platform {

NumberFormat SystemNumberFormat();

}  // namespace platform
