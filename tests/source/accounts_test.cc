/*
 * Checks the account code against a temporary home: listing account directories under the accounts
 * root, choosing one account from the environment, from a dialog or headless, and validating
 * account ids. Dialogs are answered by a scripted person, and the test inspects the alerts it was
 * shown. Headless runs are checked through the shared log instead, which SetUp clears before every
 * test. Errors are checked by code and by exact message: 2 for a missing root or no accounts, and
 * 11 for an invalid id.
 */
#include "source/accounts.h"

#include <gtest/gtest.h>

#include "core/installer_error.h"
#include "core/log.h"
#include "support/fake_values.h"
#include "support/temp_dir.h"

namespace vesk::source {
namespace {

using Names = std::vector<std::string>;

class AccountsTest : public ::testing::Test {
 protected:
  // The log is process-wide, so it is cleared before each test; otherwise counts such as exactly
  // one HEADLESS_ALERT line would include output from earlier tests.
  void SetUp() override { core::clearLogForTesting(); }
  // Derives the accounts root from the temporary home through the same accountsRoot used by the
  // code under test, so the tests never hard-code the layout.
  std::filesystem::path root() const { return accountsRoot(home_.path()); }
  void makeAccount(const std::string& id) { std::filesystem::create_directories(root() / id); }
  testing::TempDir home_;
};

TEST_F(AccountsTest, ListsDirectoriesSortedByCodePoint) {
  // The expected order is by code point, so uppercase sorts before lowercase: '.' (0x2E) < 'B'
  // (0x42) < 'a' (0x61) < 'b' < the CJK name.
  for (const char* id : {"b", "a", "B", "账号 2", ".hidden"}) makeAccount(id);
  testing::writeFile(root() / "c-is-a-file", "");
  // This link points at a real account directory, yet it is absent from the expected list, just
  // like the regular file: only real directories are listed, and links are not followed.
  std::filesystem::create_directory_symlink(root() / "a", root() / "d-link");
  EXPECT_EQ(accountDirectories(testing::fakeValues(home_.path())),
            (Names{".hidden", "B", "a", "b", "账号 2"}));
}

TEST_F(AccountsTest, EmptyAccountsRootIsAnEmptyList) {
  std::filesystem::create_directories(root());
  EXPECT_TRUE(accountDirectories(testing::fakeValues(home_.path())).empty());
}

// Runs twice, first with no root at all and then with a regular file where the root should be;
// both cases must give the same code and message.
TEST_F(AccountsTest, MissingOrNonDirectoryRootIsInstallerError2) {
  for (bool asFile : {false, true}) {
    if (asFile) testing::writeFile(root(), "not a directory");
    try {
      accountDirectories(testing::fakeValues(home_.path()));
      ADD_FAILURE() << "expected an error, root as file: " << asFile;
    } catch (const core::InstallerError& error) {
      EXPECT_EQ(error.code(), 2);
      EXPECT_EQ(error.message(), "未找到 Korvo Vuvo 账号目录。请先安装并登录 Korvo Vuvo。");
    }
  }
}

// The environment value is trimmed of Unicode blanks, including the ideographic space and the line
// separator. It is never checked against the list: "acc-7" is chosen even from {"x", "y"} or from
// an empty list.
TEST_F(AccountsTest, EnvironmentChoiceIsTrimmedAndNeedsNoList) {
  struct Case {
    const char* value;
    Names accounts;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {"  acc-7\n", {"x", "y"}, "acc-7"},
      {"\u3000acc-7\u2028", {"x"}, "acc-7"},
      {"acc 7", {}, "acc 7"},
      // Blank counts as unset: the single account is then chosen.
      {"   ", {"only"}, "only"},
  };
  for (const Case& c : cases) {
    testing::ScriptedPerson person;
    auto values = testing::fakeValues(home_.path(), {{"VESK_INSTALLER_ACCOUNT", c.value}}, &person);
    EXPECT_EQ(chooseAccount(values, c.accounts), c.chosen) << c.value;
    // Neither an environment choice nor a single account may open a dialog.
    EXPECT_TRUE(person.shown.empty()) << c.value;
  }
}

// With two accounts and no environment choice, exactly one dialog is shown. No answer is scripted
// here, and the result equals the prefilled first id.
TEST_F(AccountsTest, DialogListsAccountsAndPrefillsTheFirst) {
  testing::ScriptedPerson person;
  auto values = testing::fakeValues(home_.path(), {}, &person);
  EXPECT_EQ(chooseAccount(values, {"a", "b"}), "a");
  ASSERT_EQ(person.shown.size(), 1u);
  const platform::Alert& dialog = person.shown[0];
  EXPECT_EQ(dialog.title, "选择 Korvo Vuvo 账号");
  EXPECT_EQ(dialog.message, "检测到多个 Korvo Vuvo 账号目录，请输入要安装的账号 ID：\n\na\nb");
  EXPECT_EQ(dialog.buttons, (Names{"继续安装", "取消"}));
  EXPECT_EQ(dialog.fieldText, "a");
  EXPECT_EQ(dialog.choices, (Names{"a", "b"}));
  EXPECT_EQ(dialog.style, platform::AlertStyle::informational);
}

// Each answer pairs a button code with the field text. 1000 continues with the typed text and 1001
// cancels, as the cases show. A trimmed-empty field gives no account, just as cancel does.
TEST_F(AccountsTest, DialogAnswers) {
  struct Case {
    const char* name;
    Names accounts;
    platform::AlertAnswer answer;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {"typed id is trimmed, not checked", {"a", "b"}, {1000, "  zz \t"}, "zz"},
      {"cancel", {"a", "b"}, {1001, "a"}, std::nullopt},
      {"blank field", {"a", "b"}, {1000, " \n"}, std::nullopt},
  };
  for (const Case& c : cases) {
    testing::ScriptedPerson person;
    person.answers = {c.answer};
    auto values = testing::fakeValues(home_.path(), {}, &person);
    EXPECT_EQ(chooseAccount(values, c.accounts), c.chosen) << c.name;
    EXPECT_EQ(person.shown.size(), 1u) << c.name;
  }
}

// Korvo Vuvo installed, nobody logged in yet: nothing to choose from, and
// nobody declined anything. The merchant is told to log in first, in every
// mode; only an account named in the environment is still tried.
TEST_F(AccountsTest, NoAccountYetIsInstallerError2WithoutADialog) {
  // Runs both with and without headless mode. With no accounts, both must fail with code 2 before
  // any dialog or headless alert is produced.
  for (const char* headless : {"0", "1"}) {
    testing::ScriptedPerson person;
    auto values = testing::fakeValues(home_.path(), {{"VESK_INSTALLER_HEADLESS", headless}}, &person);
    try {
      chooseAccount(values, {});
      ADD_FAILURE() << "expected error 2, headless " << headless;
    } catch (const core::InstallerError& error) {
      EXPECT_EQ(error.code(), 2);
      EXPECT_EQ(error.message(), "未找到 Korvo Vuvo 账号目录。请先安装并登录 Korvo Vuvo。");
    }
    EXPECT_TRUE(person.shown.empty()) << headless;
    // An empty log shows that even the headless run wrote no HEADLESS_ALERT line for this case.
    EXPECT_TRUE(core::logLines().empty()) << headless;
  }
}

// No person is passed here. The headless run logs the alert as "title - message" after a "]
// HEADLESS_ALERT: " marker and takes the prefilled first id.
TEST_F(AccountsTest, HeadlessDialogTakesThePrefilledFirstId) {
  auto values = testing::fakeValues(home_.path(), {{"VESK_INSTALLER_HEADLESS", "1"}});
  EXPECT_EQ(chooseAccount(values, {"a", "b"}), "a");
  ASSERT_EQ(core::logLines().size(), 1u);
  EXPECT_NE(core::logLines()[0].find("] HEADLESS_ALERT: 选择 Korvo Vuvo 账号 - 检测到"),
            std::string::npos);
}

TEST(AccountIdTest, RefusesIdsThatLeaveTheAccountsRootOrAreUnsafeToShow) {
  struct Case {
    std::string id;
    std::string shown;  // in the message: on one line, valid UTF-8
  };
  const Case cases[] = {
      {".", "."},
      {"..", ".."},
      {"../other", "../other"},
      {"a/b", "a/b"},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"a\nb", "\"a\\nb\""},
      {"\x1f\x7f", "\"\\u001F\\u007F\""},
      {"商家\xe5\x95", "\"商家\\xE5\\x95\""},
      {"\xc0\xaf", "\"\\xC0\\xAF\""},
      // A C1 control sequence introducer acts on a terminal as ESC [ does;
      // a bidirectional control makes the id read as another.
      {"a\u009b2J", "\"a\\u009B2J\""},
      {"\u0085", "\"\\u0085\""},
      {"商家\u202Egpj.exe", "\"商家\\u202Egpj.exe\""},
      {"a\u2066b\u2069", "\"a\\u2066b\\u2069\""},
      {"\u200Fa", "\"\\u200Fa\""},
  };
  for (const Case& c : cases) {
    try {
      checkAccountID(c.id);
      ADD_FAILURE() << "accepted " << c.shown;
    } catch (const core::InstallerError& error) {
      EXPECT_EQ(error.code(), 11);
      EXPECT_EQ(error.message(), "账号 ID 无效：" + c.shown);
    }
  }
  // Accepted ids include a hidden name, ".." inside a name, a quote and a backslash, and a
  // no-break space. This shows that a dot prefix or a non-ASCII blank alone is not a reason to
  // refuse.
  for (const char* id : {"acc-1", ".hidden", "账号 1", "a..b", "商家\"引号\\", "a\u00a0b"}) {
    EXPECT_NO_THROW(checkAccountID(id)) << id;
  }
}

}  // namespace
}  // namespace vesk::source
