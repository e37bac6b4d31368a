#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "config/default_config_text.h"
#include "config/app_config_json.h"
#include "config/config_store.h"
#include "support/file_forms.h"
#include "support/temp_home.h"

namespace quellvox::config {
namespace {

namespace fs = std::filesystem;

class ConfigStore : public testing::TempHome {
 protected:
  std::vector<std::string> data_folder_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data_folder())) names.push_back(entry.path().filename());
    return names;
  }
};

TEST_F(ConfigStore, DataFolderFollowsTheRoamingFolder) {
  auto folder = data_dir();
  ASSERT_TRUE(folder.ok()) << folder.message();
  EXPECT_EQ(*folder, data_folder());
  EXPECT_FALSE(fs::exists(data_folder()));
}

TEST_F(ConfigStore, FirstStartWritesTheDefaultFile) {
  auto config = load_config();
  ASSERT_TRUE(config.ok()) << config.message();
  EXPECT_EQ(*config, default_app_config());
  EXPECT_EQ(read_file(config_file()), kDefaultText);
  EXPECT_EQ(data_folder_entries(), std::vector<std::string>{"config.json"});
  EXPECT_FALSE(fs::exists(models_folder()));
}

TEST_F(ConfigStore, SavedRecordLoadsBackUnchanged) {
  AppConfig config{8080, "large-v3-turbo", "Ctrl+\"Q\"\n", "한국어", true, -1};
  ASSERT_TRUE(save_config(config).ok());
  EXPECT_EQ(read_file(config_file()), write_config_text(config));
  auto loaded = load_config();
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  EXPECT_EQ(*loaded, config);

  // A second save replaces the whole file and leaves nothing else behind.
  ASSERT_TRUE(save_config(default_app_config()).ok());
  EXPECT_EQ(read_file(config_file()), kDefaultText);
  EXPECT_EQ(data_folder_entries(), std::vector<std::string>{"config.json"});
}

// A config.json kept as a link to a file that is not there yet (a dotfile manager's,
// before its first sync) counts as absent: the first start writes the defaults into the
// link's target, and the link stays.
TEST_F(ConfigStore, FirstStartThroughADanglingLinkWritesTheLinksTarget) {
  const testing::PlacedFile placed =
      testing::place_file(testing::FileForm::DanglingLink, config_file(), root() / "dotfiles", "");
  auto config = load_config();
  ASSERT_TRUE(config.ok()) << config.message();
  EXPECT_EQ(*config, default_app_config());
  testing::expect_rewritten(placed, kDefaultText);
}

TEST_F(ConfigStore, LoadNeverRewritesAnExistingFile) {
  struct Case {
    std::string name;
    std::string content;
    std::optional<AppConfig> config;
    std::string error;
  } cases[] = {
      {"empty", "", std::nullopt, "EOF while parsing a value at line 1 column 0"},
      {"whitespace", "\n\n  ", std::nullopt, "EOF while parsing a value at line 3 column 2"},
      {"byte-order mark", "\xef\xbb\xbf" + kDefaultText, std::nullopt, "expected value at line 1 column 1"},
      {"not UTF-8", "{\"hotkey\":\"\xff\"}", std::nullopt, "stream did not contain valid UTF-8"},
      {"surrogate in UTF-8", "{\"hotkey\":\"\xed\xa0\x80\"}", std::nullopt, "stream did not contain valid UTF-8"},
      {"array form", R"([1,"a","b","c",true])", AppConfig{1, "a", "b", "c", true, 0}, ""},
      {"other order with an unknown member",
       R"({"language":"en","extra":[],"auto_start":true,"hotkey":"h","active_model":"tiny","port":2})",
       AppConfig{2, "tiny", "h", "en", true, 0}, ""},
  };
  for (const Case& c : cases) {
    write_file(config_file(), c.content);
    auto loaded = load_config();
    if (c.config) {
      ASSERT_TRUE(loaded.ok()) << c.name << ": " << loaded.message();
      EXPECT_EQ(*loaded, *c.config) << c.name;
    } else {
      ASSERT_FALSE(loaded.ok()) << c.name;
      EXPECT_EQ(loaded.message(), c.error) << c.name;
    }
    EXPECT_EQ(read_file(config_file()), c.content) << c.name;
  }
}

TEST_F(ConfigStore, SaveDropsUnknownMembersAndRestoresDeclarationOrder) {
  write_file(config_file(),
             R"({"gpu_device":2,"extra":1,"auto_start":false,"language":"ko","hotkey":"x","active_model":"base","port":3})");
  auto loaded = load_config();
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  ASSERT_TRUE(save_config(*loaded).ok());
  EXPECT_EQ(read_file(config_file()), write_config_text(AppConfig{3, "base", "x", "ko", false, 2}));
}

// Only a regular file is read: the load never waits for a FIFO's writer nor reads a
// device, and the entry stays as it was.
TEST_F(ConfigStore, ConfigJsonThatIsNoRegularFileFailsTheLoadAndWritesNothing) {
  const struct {
    const char* kind;
    void (*place)(const fs::path&);
    fs::file_type type;
    const char* failure;
  } cases[] = {
      {"folder", [](const fs::path& path) { fs::create_directories(path); }, fs::file_type::directory,
       "Is a directory (os error 21)"},
      {"FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, fs::file_type::fifo,
       "Not a regular file"},
      {"link to /dev/null", [](const fs::path& path) { fs::create_symlink("/dev/null", path); },
       fs::file_type::character, "Not a regular file"},
  };
  for (const auto& c : cases) {
    fs::remove_all(data_folder());
    fs::create_directories(data_folder());
    c.place(config_file());
    const Result<AppConfig> loaded = load_config();
    ASSERT_FALSE(loaded.ok()) << c.kind;
    EXPECT_EQ(loaded.message(), c.failure) << c.kind;
    EXPECT_EQ(fs::status(config_file()).type(), c.type) << c.kind;
    EXPECT_EQ(data_folder_entries(), std::vector<std::string>{"config.json"}) << c.kind;
  }
}

TEST_F(ConfigStore, FailedSaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
  // A folder in the file's place cannot be replaced by the new file.
  fs::create_directories(config_file() / "keep");
  Status saved = save_config(default_app_config());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.message(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::exists(config_file() / "keep"));
  EXPECT_EQ(data_folder_entries(), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigStore, UncreatableDataFolderFailsSaveAndFirstLoad) {
  // A file where a parent of the data folder should be.
  write_file(data_folder().parent_path(), "not a folder");
  Status saved = save_config(default_app_config());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.message(), "Not a directory (os error 20)");

  auto loaded = load_config();
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.message(), "Not a directory (os error 20)");
}

TEST_F(ConfigStore, ModelsFolderIsCreatedOnEveryCall) {
  auto first = models_dir();
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(*first, models_folder());
  EXPECT_TRUE(fs::is_directory(models_folder()));

  fs::remove_all(data_folder());
  auto second = models_dir();
  ASSERT_TRUE(second.ok()) << second.message();
  EXPECT_TRUE(fs::is_directory(models_folder()));
}

TEST_F(ConfigStore, ModelsFolderBlockedByAFileFailsEveryCall) {
  struct Case {
    fs::path blocker;
    std::string error;
  } cases[] = {
      {models_folder(), "File exists (os error 17)"},
      {data_folder(), "Not a directory (os error 20)"},
  };
  for (const Case& c : cases) {
    fs::remove_all(root() / "xdg-data");
    write_file(c.blocker, "x");
    for (int call = 0; call < 2; ++call) {
      auto models = models_dir();
      ASSERT_FALSE(models.ok()) << c.blocker;
      EXPECT_EQ(models.message(), c.error) << c.blocker;
    }
    EXPECT_TRUE(fs::is_regular_file(c.blocker));
  }
}

constexpr const char* kNoDataFolder = "Could not determine data directory";

// Runs `holds` in a child process without $HOME and the other `unset` variables, under
// a user id that has no entry in the user database, so that the database cannot
// supply a home folder either; expects it to hold there.
void expect_without_home_folder(std::initializer_list<const char*> unset, bool (*holds)()) {
  const uid_t stranger = 0x7ffffff0;
  ASSERT_EQ(getpwuid(stranger), nullptr);
  EXPECT_EXIT(
      {
        unsetenv("HOME");
        for (const char* name : unset) unsetenv(name);
        if (setuid(stranger) != 0) std::_Exit(3);
        std::_Exit(holds() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// With no usable home folder at all, every operation reports the same error.
TEST_F(ConfigStore, NoHomeFolderMeansNoDataFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to take a user id without a home folder";
  expect_without_home_folder({"XDG_DATA_HOME"}, [] {
    return data_dir().message() == kNoDataFolder && models_dir().message() == kNoDataFolder &&
           load_config().message() == kNoDataFolder && save_config(default_app_config()).message() == kNoDataFolder;
  });
  EXPECT_FALSE(fs::exists(root() / "xdg-data" / "quellvox"));
}

// The roaming folder alone is not enough: the home folder must be obtainable too.
TEST_F(ConfigStore, DataFolderNeedsTheHomeFolderToo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to take a user id without a home folder";
  expect_without_home_folder({}, [] { return data_dir().message() == kNoDataFolder; });
}

}  // namespace
}  // namespace quellvox::config
