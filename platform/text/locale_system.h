#pragma once
// What each system's backend reads from the user's locale; platform/text/locale.cpp adds the
// test override on top.
#include "platform/text/locale.h"

namespace platform {

NumberFormat SystemNumberFormat();

}  // namespace platform
