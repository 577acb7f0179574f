/*
 * Tests stampFrom, which turns a localized time into a stamp, and how runInstall behaves when a
 * dialog is declined or the named account is missing. Each fixture test puts a package with an
 * empty manifest in its own working directory. It snapshots every path under the home before the
 * run and compares it after. It reads the log with each line's fixed-width prefix cut off.
 */
#include "install/install_run.h"

#include <gtest/gtest.h>

#include "core/installer_error.h"
#include "core/log.h"
#include "support/fake_values.h"
#include "support/temp_dir.h"

namespace vesk::install {
namespace {

// Only '/', ' ' and ':' change: the first two become '-' and ':' is dropped, so "12/12/26
// 13:39:02" gives "12-12-26-133902". Dots, commas, CJK characters and the narrow no-break space
// U+202F pass through unchanged.
TEST(StampTest, ReplacesSlashColonAndSpaceOnly) {
  struct Case {
    const char* localized;
    const char* stamp;
  };
  const Case cases[] = {
      {"12/12/26 13:39:02", "12-12-26-133902"},
      {"2026/12/05 18:30:21", "2026-12-05-183021"},
      {"05.12.26, 18:30:21", "05.12.26,-183021"},
      {"2026年12月05日 下午6:30:21", "2026年12月05日-下午63021"},
      {"12/5/26\u202f6:30:21\u202fPM", "12-5-26\u202f63021\u202fPM"},
  };
  for (const Case& c : cases) EXPECT_EQ(stampFrom(c.localized), c.stamp) << c.localized;
}

// Runs the install in this process against a package in the working
// directory, with a scripted person answering the alerts.
class InstallRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::clearLogForTesting();
    previous_ = std::filesystem::current_path();
    // A manifest with no agents and no skills is enough for runs that stop at a dialog or at the
    // account check.
    testing::writeFile(package_ / "manifest.json", R"({"agents": [], "skills": []})");
    std::filesystem::current_path(package_.path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  std::vector<std::string> messages() const {
    std::vector<std::string> result;
    // substr(23) cuts a prefix of fixed width from every log line, so only the message is
    // compared; a line shorter than 23 characters would throw std::out_of_range.
    for (const std::string& line : core::logLines()) result.push_back(line.substr(23));
    return result;
  }
  // Every path under the home, to show that nothing was written.
  std::vector<std::filesystem::path> tree() const {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
      paths.push_back(entry.path());
    }
    // The directory iterator gives no fixed order, so the paths are sorted before two snapshots
    // are compared.
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  testing::TempDir home_;
  testing::TempDir package_;
  std::filesystem::path previous_;
};

TEST_F(InstallRunTest, DecliningTheConfirmationChangesNothing) {
  std::filesystem::create_directories(home_ / ".korvo/accounts/acc 1");
  auto before = tree();
  testing::ScriptedPerson person;
  person.answers = {platform::AlertAnswer{1001, ""}};
  runInstall(testing::fakeValues(home_.path(), {}, &person));
  ASSERT_EQ(person.shown.size(), 1u);
  EXPECT_EQ(person.shown[0].title, "VESKZarnet商家Korvo Vuvo一键安装包");
  // With a single account, the first alert is already the confirmation and it names that account.
  EXPECT_EQ(person.shown[0].message, confirmationMessage("acc 1"));
  EXPECT_EQ(person.shown[0].buttons, (std::vector<std::string>{"开始安装", "取消"}));
  EXPECT_EQ(messages(), std::vector<std::string>{"User cancelled install"});
  EXPECT_EQ(tree(), before);
}

TEST_F(InstallRunTest, DecliningTheAccountDialogSkipsTheConfirmation) {
  std::filesystem::create_directories(home_ / ".korvo/accounts/a");
  std::filesystem::create_directories(home_ / ".korvo/accounts/b");
  auto before = tree();
  testing::ScriptedPerson person;
  // Two accounts bring up the account dialog first; the text "a" comes back with the answer, yet
  // the log records the selection as cancelled.
  person.answers = {platform::AlertAnswer{1001, "a"}};
  runInstall(testing::fakeValues(home_.path(), {}, &person));
  EXPECT_EQ(person.shown.size(), 1u);
  EXPECT_EQ(messages(), std::vector<std::string>{"User cancelled account selection"});
  EXPECT_EQ(tree(), before);
}

TEST_F(InstallRunTest, MissingTargetIsCheckedOnlyAfterTheConfirmation) {
  std::filesystem::create_directories(home_ / ".korvo/accounts/a");
  testing::ScriptedPerson person;
  auto values = testing::fakeValues(home_.path(), {{"VESK_INSTALLER_ACCOUNT", "ghost"}}, &person);
  auto before = tree();
  // The unknown account is only detected after the one alert has been shown, and the error leaves
  // runInstall as an exception.
  EXPECT_THROW(runInstall(values), core::InstallerError);
  EXPECT_EQ(person.shown.size(), 1u);
  EXPECT_EQ(tree(), before);
}

}  // namespace
}  // namespace vesk::install
