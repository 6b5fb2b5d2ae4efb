// The signing time of the last info.txt accepted, kept beside the installed version, through
// the real registry store in a temporary folder.
#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "support/temp_dir.h"
#include "update/settings/info_time.h"

using namespace update;

namespace {

const std::string kHeader = "REGEDIT4\n\n";
const std::string kKey = "[HKEY_CURRENT_USER\\Software\\Darrowmere\\Veyrmoor]\n";

TEST(InfoTime, ReadsOnlyADecimalNumberStoredAsText) {
  const struct {
    const char* what;
    std::string store;
    std::optional<std::uint64_t> time;
  } cases[] = {
      {"stored", kKey + "\"infotime\"=\"1797483376\"\n", 1797483376},
      {"the name in another case", kKey + "\"InfoTime\"=\"5\"\n", 5},
      {"not stored yet", kKey + "\"version\"=\"0.83.0\"\n", std::nullopt},
      {"no key", "", std::nullopt},
      {"not a number", kKey + "\"infotime\"=\"yesterday\"\n", std::nullopt},
      {"a number with a blank", kKey + "\"infotime\"=\"5 \"\n", std::nullopt},
      {"too large", kKey + "\"infotime\"=\"99999999999999999999\"\n", std::nullopt},
      {"a DWORD", kKey + "\"infotime\"=dword:00000005\n", std::nullopt},
  };
  for (const auto& c : cases) {
    TempRegistry registry;
    registry.SetText(kHeader + c.store);
    EXPECT_EQ(LoadInfoTime(), c.time) << c.what;
  }
}

TEST(InfoTime, IsStoredBesideTheVersionAndNeverCreatesTheKey) {
  TempRegistry registry;
  registry.SetText(kHeader + kKey + "\"version\"=\"0.84.0\"\n");
  SaveInfoTime(1797483376);
  EXPECT_EQ(LoadInfoTime(), 1797483376u);
  EXPECT_EQ(registry.Text(),
            kHeader + kKey + "\"version\"=\"0.84.0\"\n\"infotime\"=\"1797483376\"\n");

  // A key that refuses the write says so, naming the value.
  registry.BlockWrites();
  try {
    SaveInfoTime(1797483377);
    ADD_FAILURE() << "stored in a key that cannot be written";
  } catch (const platform::RegistryError& error) {
    EXPECT_NE(std::string(error.what()).find("infotime"), std::string::npos) << error.what();
  }

  // Without the key there is no installation to keep it for: nothing is created.
  TempRegistry empty;
  SaveInfoTime(1);
  EXPECT_FALSE(platform::Registry(platform::RegistryRoot::CurrentUser)
                   .KeyExists("Software\\Darrowmere\\Veyrmoor"));
  EXPECT_EQ(LoadInfoTime(), std::nullopt);
}

}  // namespace
