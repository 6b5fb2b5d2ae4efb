#pragma once
// Byte counts as the size label shows them: "511 B", "0.63 kB", "1,024.00 MB", "1.30 GB".
#include <cstdint>
#include <string>

namespace update {

// n as B, kB, MB or GB, with the decimal and thousands separators of the user's locale.
// Counts below 512 stay in bytes; from 512 on they are written in kilobytes. Megabytes drop
// the bytes beyond whole kilobytes before dividing, and gigabytes keep two significant digits
// (also past 2 GB: 3 GiB is "3.00 GB", 12.5 GiB "13.00 GB").
std::string FormatSize(std::int64_t n);

}  // namespace update
