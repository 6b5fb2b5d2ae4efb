#include "update/controller/format_size.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/locale.h"

using namespace update;

namespace {

struct SizeCase {
  std::int64_t n;
  std::string pointComma;  // decimal ".", thousands ","
  std::string commaSpace;  // decimal ",", thousands " "
  std::string commaNone;   // decimal ",", no thousands separator
};

const SizeCase kCases[] = {
    {0, "0 B", "0 B", "0 B"},
    {-1, "-1 B", "-1 B", "-1 B"},
    {-5000, "-5000 B", "-5000 B", "-5000 B"},
    {511, "511 B", "511 B", "511 B"},
    {512, "0.50 kB", "0,50 kB", "0,50 kB"},
    {640, "0.63 kB", "0,63 kB", "0,63 kB"},  // 0.625 rounds up
    {1023, "1.00 kB", "1,00 kB", "1,00 kB"},
    {1024, "1.00 kB", "1,00 kB", "1,00 kB"},
    {1536, "1.50 kB", "1,50 kB", "1,50 kB"},
    {1000 * 1024 + 5, "1,000.00 kB", "1 000,00 kB", "1000,00 kB"},
    {1048575, "1,024.00 kB", "1 024,00 kB", "1024,00 kB"},
    {1048576, "1.00 MB", "1,00 MB", "1,00 MB"},
    {1053819, "1.00 MB", "1,00 MB", "1,00 MB"},  // whole kilobytes first, not 1.01
    {10485760, "10.00 MB", "10,00 MB", "10,00 MB"},
    {1073741823, "1,024.00 MB", "1 024,00 MB", "1024,00 MB"},
    {1073741824, "1.00 GB", "1,00 GB", "1,00 GB"},
    {1321205760, "1.20 GB", "1,20 GB", "1,20 GB"},  // two significant digits, not 1.23
    {1342177280, "1.30 GB", "1,30 GB", "1,30 GB"},  // 1.25 rounds up
    {2147483647, "2.00 GB", "2,00 GB", "2,00 GB"},
    // Past 32 bits, as a patch over 2 GiB reports them.
    {2684354560, "2.50 GB", "2,50 GB", "2,50 GB"},
    {3221225472, "3.00 GB", "3,00 GB", "3,00 GB"},
    {13421772800, "13.00 GB", "13,00 GB", "13,00 GB"},  // 12.5 rounds up to two digits
    {1099511627776, "1,000.00 GB", "1 000,00 GB", "1000,00 GB"},
};

class FormatSizeTest : public ::testing::Test {
 protected:
  ~FormatSizeTest() override { platform::ResetUserNumberFormat(); }
};

TEST_F(FormatSizeTest, FollowsTheTableUnderEachNumberFormat) {
  for (const SizeCase& c : kCases) {
    SCOPED_TRACE(c.n);
    platform::SetUserNumberFormat({".", ","});
    EXPECT_EQ(FormatSize(c.n), c.pointComma);
    platform::SetUserNumberFormat({",", " "});
    EXPECT_EQ(FormatSize(c.n), c.commaSpace);
    platform::SetUserNumberFormat({",", ""});
    EXPECT_EQ(FormatSize(c.n), c.commaNone);
  }
}

TEST_F(FormatSizeTest, UsesMultiByteSeparatorsWhole) {
  // Russian locales group with a narrow no-break space, three bytes in UTF-8.
  platform::SetUserNumberFormat({",", "\u202f"});
  EXPECT_EQ(FormatSize(1048575), "1\u202f024,00 kB");
}

}  // namespace
