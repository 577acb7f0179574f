// Runs the built installer as a merchant does on a desktop: started without
// a terminal, with a display (a virtual X server of the test's own), its
// questions answered only through simulated keys and clicks on its windows.
// When a test fails, a screenshot of the display is kept in the build tree's
// test-artifacts directory.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/process_values.h"
#include "support/installer_process.h"
#include "support/run_pause.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"
#include "support/virtual_display.h"
#include "test_locations.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAccountTitle = "选择 Korvo Vuvo 账号";
constexpr const char* kSummaryTitle = "安装完成";
constexpr const char* kFailureTitle = "安装失败";

// Whether process `pid` still runs (an ended one waiting to be reaped by
// whoever adopted it does not).
bool running(pid_t pid) {
  std::string stat = testing::readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

class DesktopRunEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = testing::virtualDisplayUnavailable(); !why.empty()) GTEST_SKIP() << why;
    display_.emplace();
    for (const char* id : {"a-shop", "b-shop"})
      std::filesystem::create_directories(accounts() / id);
  }

  void TearDown() override {
    if (display_) {
      const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
      std::filesystem::path shot =
          testing::testArtifactsDirectory() /
          (std::string(test->test_suite_name()) + "." + test->name() + ".png");
      // Only the last run's picture is kept, and only when it failed.
      std::filesystem::remove(shot);
      if (HasFailure() && display_->saveScreenshot(shot)) {
        std::cout << "screenshot of the display: " << shot << "\n";
      }
    }
    installer_.reset();
    if (launched_ > 0 && running(launched_)) ::kill(launched_, SIGKILL);
    display_.reset();
  }

  std::filesystem::path accounts() const { return home_ / ".korvo" / "accounts"; }

  std::map<std::string, std::string> environment() const {
    return {{"HOME", home_.path().string()},
            {"PATH", "/usr/bin:/bin"},
            {"DISPLAY", display_->name()},
            // Desktop sessions run in a UTF-8 locale.
            {"LANG", "C.UTF-8"},
            {"XDG_DATA_DIRS", (home_ / "no-applications").string()},
            {"VESK_INSTALLER_NO_OPEN_KORVO", "1"},
            // No session bus: the accessibility bridge fails to connect and
            // complains, which must not reach stderr.
            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
            // GTK allocates for the life of the process and never frees.
            {"ASAN_OPTIONS", "detect_leaks=0"}};
  }

  void start(const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> variables = environment();
    for (const auto& [name, value] : extra) variables[name] = value;
    installer_.emplace(testing::startProgram(testing::bundledInstaller(), home_.path(), variables));
  }

  // The id of the window titled `title`, once it shows; empty (and the test
  // failed) when it does not.
  std::string window(std::string_view title) {
    std::optional<std::string> id = display_->waitForWindow(title, 30s);
    if (!id) ADD_FAILURE() << "no window titled \"" << title << "\"";
    return id.value_or("");
  }

  // Waits for the window titled `title`, then presses `keys` in it; false
  // (and the test failed) when the window does not show.
  bool press(std::string_view title, const std::vector<std::string>& keys) {
    std::string id = window(title);
    if (id.empty()) return false;
    bool pressed = display_->pressKeys(id, keys);
    EXPECT_TRUE(pressed) << "keys not pressed in \"" << title << "\"";
    return pressed;
  }

  // Waits for the installer to end; it must end normally and silently.
  void expectSilentEnd() {
    std::optional<testing::ProcessResult> result = installer_->waitFor(60s);
    ASSERT_TRUE(result) << "the installer did not end";
    EXPECT_EQ(result->exitStatus, 0);
    EXPECT_EQ(result->standardOutput, "");
    EXPECT_EQ(result->standardError, "");
  }

  std::vector<std::string> log() const { return testing::logMessages(home_.path()); }

  testing::TempDir home_;
  std::optional<testing::VirtualDisplay> display_;
  std::optional<testing::RunningProgram> installer_;
  pid_t launched_ = -1;
};

TEST_F(DesktopRunEndToEndTest, AnAccountIsChosenInTheDialogThenConfirmedAndInstalled) {
  struct Case {
    const char* how;
    std::string typed;  // typed into the field first
    std::vector<std::string> keys;
    const char* account;
    bool exists;
  };
  const Case cases[] = {
      {"Enter keeps the first id", "", {"Return"}, "a-shop", true},
      {"typing replaces it", "b-shop", {"Return"}, "b-shop", true},
      {"picking from the drop-down", "", {"alt+Down", "Down", "Return", "Return"}, "b-shop", true},
      // An id that is not listed is still asked about, then fails the check.
      {"typing an unknown id", "zz", {"Return"}, "zz", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    for (const char* id : {"a-shop", "b-shop"}) {
      std::filesystem::remove_all(accounts() / id);
      std::filesystem::create_directories(accounts() / id);
    }
    start();
    std::string dialog = window(kAccountTitle);
    if (dialog.empty()) return;
    if (!c.typed.empty()) {
      ASSERT_TRUE(display_->typeText(dialog, c.typed));
    }
    ASSERT_TRUE(display_->pressKeys(dialog, c.keys));
    if (!press(core::kPackageName, {"Return"})) return;
    if (!press(c.exists ? kSummaryTitle : kFailureTitle, {"Return"})) return;
    expectSilentEnd();

    if (c.exists) {
      EXPECT_TRUE(std::filesystem::exists(accounts() / c.account / "vesk-install-report.json"));
      for (const char* other : {"a-shop", "b-shop"}) {
        if (std::string(other) != c.account) {
          EXPECT_TRUE(std::filesystem::is_empty(accounts() / other)) << other;
        }
      }
    } else {
      std::vector<std::string> messages = log();
      std::string error = "ERROR: 账号目录不存在：" + (accounts() / c.account).string();
      EXPECT_NE(std::find(messages.begin(), messages.end(), error), messages.end()) << error;
    }
  }
}

TEST_F(DesktopRunEndToEndTest, ASecondInstallerStartedMeanwhileOnlyShowsANotice) {
  start();
  std::string dialog = window(kAccountTitle);
  if (dialog.empty()) return;
  // The impatient second double-click.
  testing::RunningProgram second =
      testing::startProgram(testing::bundledInstaller(), home_.path(), environment());
  std::string notice = window(core::kPackageName);
  if (notice.empty()) return;
  std::optional<std::string> dialogs = display_->xdotool({"search", "--name", kAccountTitle});
  EXPECT_EQ(dialogs, dialog) << "a second account dialog showed";
  ASSERT_TRUE(display_->pressKeys(notice, {"Return"}));
  std::optional<testing::ProcessResult> ended = second.waitFor(30s);
  ASSERT_TRUE(ended) << "the second installer did not end";
  EXPECT_EQ(ended->exitStatus, 0);
  EXPECT_EQ(ended->standardError, "");
  EXPECT_FALSE(std::filesystem::exists(home_ / "Library")) << "the second run left a record";

  // The first one goes on as if nothing happened.
  ASSERT_TRUE(display_->pressKeys(dialog, {"Return"}));
  if (!press(core::kPackageName, {"Return"})) return;
  if (!press(kSummaryTitle, {"Return"})) return;
  expectSilentEnd();
  EXPECT_TRUE(std::filesystem::exists(accounts() / "a-shop" / "vesk-install-report.json"));
  EXPECT_EQ(log().back().rfind("Run not finished", 0), std::string::npos);
}

// The desktop session ends, or the X server dies, with the installer open.
TEST_F(DesktopRunEndToEndTest, ADisplayThatGoesAwayEndsTheRunQuietlyAndOnRecord) {
  auto result = [&] {
    return nlohmann::json::parse(
        testing::readFile(home_ / "Library/Logs/VESK-KorvoVuvo-Installer.result.json"), nullptr,
        false);
  };
  {
    SCOPED_TRACE("while a question is open: declined, nothing changed");
    std::map<std::string, std::string> before = testing::treeContent(home_ / ".korvo");
    start();
    if (window(kAccountTitle).empty()) return;
    display_.reset();
    expectSilentEnd();
    EXPECT_EQ(testing::treeContent(home_ / ".korvo"), before);
    EXPECT_EQ(result().value("outcome", ""), "cancelled");
    std::vector<std::string> messages = log();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind(std::string("UNSHOWN_ALERT: ") + kAccountTitle, 0), 0u)
        << messages[0];
    EXPECT_EQ(messages[1], "User cancelled account selection");
  }
  {
    SCOPED_TRACE("while it works: the work finishes, without its summary");
    display_.emplace();
    testing::RunPause pause("manifest.json");
    std::map<std::string, std::string> extra = pause.environment();
    extra["VESK_INSTALLER_ACCOUNT"] = "a-shop";
    start(extra);
    if (!press(core::kPackageName, {"Return"})) return;
    ASSERT_TRUE(display_->waitForWindow("正在安装", 30s)) << "no progress window";
    display_.reset();
    pause.release();
    expectSilentEnd();
    EXPECT_TRUE(std::filesystem::exists(accounts() / "a-shop" / "vesk-install-report.json"));
    EXPECT_EQ(result().value("outcome", ""), "installed");
    EXPECT_EQ(log().back().rfind(std::string("UNSHOWN_ALERT: ") + kSummaryTitle, 0), 0u)
        << log().back();
  }
}

TEST_F(DesktopRunEndToEndTest, ALongAccountListScrollsAndTheButtonsStayOnTheScreen) {
  for (int index = 0; index < 41; ++index) {
    std::filesystem::create_directories(accounts() / ("商家 " + std::to_string(100 + index)));
  }
  start();
  std::string dialog = window(kAccountTitle);
  if (dialog.empty()) return;
  std::optional<std::pair<int, int>> size = display_->windowSize(dialog);
  ASSERT_TRUE(size);
  // The virtual screen is 1024 by 768.
  EXPECT_LT(size->second, 700) << "the dialog is " << size->second << " pixels tall";
  ASSERT_TRUE(display_->pressKeys(dialog, {"Escape"}));
  expectSilentEnd();
}

TEST_F(DesktopRunEndToEndTest, AfterPickingWithTheMouseEnterContinues) {
  start();
  std::string dialog = window(kAccountTitle);
  if (dialog.empty()) return;
  // The drop-down's arrow, then the second choice in the list it opens
  // below the field (measured on this display's 430 by 212 dialog).
  ASSERT_TRUE(display_->clickAt(dialog, 0.877, 0.637));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(display_->clickAt(dialog, 0.151, 0.943));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(display_->xdotool({"key", "--window", dialog, "Return"}));
  std::string confirmation = window(core::kPackageName);
  if (confirmation.empty()) return;
  ASSERT_TRUE(display_->pressKeys(confirmation, {"Escape"}));
  expectSilentEnd();
  std::vector<std::string> messages = log();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "User cancelled install");
}

TEST_F(DesktopRunEndToEndTest, DecliningOrASignalCancelsAndChangesNothing) {
  struct Case {
    const char* how;
    bool atConfirmation;
    int signal;  // 0: the person answers
    const char* logged;
  };
  const Case cases[] = {
      {"Escape in the account dialog", false, 0, "User cancelled account selection"},
      {"clicking 取消 in the confirmation", true, 0, "User cancelled install"},
      {"SIGTERM while the account dialog waits", false, SIGTERM,
       "User cancelled account selection"},
      {"SIGINT while the confirmation waits", true, SIGINT, "User cancelled install"},
  };
  std::map<std::string, std::string> before = testing::treeContent(home_ / ".korvo");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    start();
    std::string dialog = window(kAccountTitle);
    if (dialog.empty()) return;
    if (c.atConfirmation) {
      ASSERT_TRUE(display_->pressKeys(dialog, {"Return"}));
      dialog = window(core::kPackageName);
      if (dialog.empty()) return;
    }
    if (c.signal != 0) {
      ::kill(installer_->pid(), c.signal);
    } else if (c.atConfirmation) {
      // The buttons fill the bottom of the dialog in order: 开始安装, 取消.
      ASSERT_TRUE(display_->clickAt(dialog, 0.75, 0.93));
    } else {
      ASSERT_TRUE(display_->pressKeys(dialog, {"Escape"}));
    }
    expectSilentEnd();
    std::vector<std::string> messages = log();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), c.logged);
    EXPECT_EQ(testing::treeContent(home_ / ".korvo"), before);
  }
}

TEST_F(DesktopRunEndToEndTest, WhileItWorksAWindowShowsTheStepAndClosingItDoesNotStopTheRun) {
  // Held still while it copies the package, as a large manual on a slow
  // disk would hold it.
  testing::RunPause pause("manifest.json");
  start(pause.environment());
  if (!press(kAccountTitle, {"Return"})) return;
  if (!press(core::kPackageName, {"Return"})) return;
  std::string progress = window("正在安装");
  if (progress.empty()) return;
  // Closing it, as a worried merchant might, must not break the account
  // half-way.
  EXPECT_TRUE(display_->requestClose(progress));
  pause.release();

  std::string summary = window(kSummaryTitle);
  if (summary.empty()) return;
  // Gone before the summary: nothing stands beside or over the dialog.
  EXPECT_FALSE(display_->xdotool({"search", "--onlyvisible", "--name", "^正在"}))
      << "a progress window is still shown";
  ASSERT_TRUE(display_->pressKeys(summary, {"Return"}));
  expectSilentEnd();
  EXPECT_TRUE(std::filesystem::exists(accounts() / "a-shop" / "vesk-install-report.json"));
  std::vector<std::string> messages = log();
  for (const std::string& message : messages) {
    EXPECT_EQ(message.rfind("ERROR: ", 0), std::string::npos) << message;
  }
}

// A line every launcher splits alike: quotes balanced, none escaped.
TEST(DesktopEntryTest, ItsExecLineHoldsNoEscapedQuotes) {
  std::filesystem::path desktopFile =
      testing::bundledInstaller().parent_path().parent_path().parent_path().parent_path() /
      "VESK-Installer.desktop";
  std::string entry = testing::readFile(desktopFile);
  size_t start = entry.find("\nExec=");
  ASSERT_NE(start, std::string::npos) << entry;
  std::string exec = entry.substr(start + 6, entry.find('\n', start + 1) - start - 6);
  EXPECT_EQ(std::count(exec.begin(), exec.end(), '"') % 2, 0) << exec;
  EXPECT_EQ(exec.find("\\\""), std::string::npos) << exec;
  EXPECT_EQ(exec.find('\''), std::string::npos) << exec;
  EXPECT_EQ(exec.find(std::filesystem::current_path().string()), std::string::npos) << exec;
  EXPECT_TRUE(exec.ends_with(" %k")) << exec;
}

TEST_F(DesktopRunEndToEndTest, TheDesktopFileStartsTheBundleBesideItWhereverBothAreCopied) {
  std::filesystem::remove_all(accounts() / "b-shop");
  std::filesystem::path built =
      testing::bundledInstaller().parent_path().parent_path().parent_path();
  std::filesystem::path desktopFile = built.parent_path() / "VESK-Installer.desktop";
  ASSERT_TRUE(std::filesystem::exists(desktopFile));
  std::string entry = testing::readFile(desktopFile);
  EXPECT_NE(entry.find("\nTerminal=false\n"), std::string::npos) << entry;
  // File managers start only desktop files that are executable.
  struct stat status {};
  ASSERT_EQ(::stat(desktopFile.c_str(), &status), 0);
  EXPECT_NE(status.st_mode & S_IXUSR, 0u);

  // Three folders, as merchants keep the two items: together, the bundle
  // unpacked without its run bit, the entry alone.
  testing::TempDir copies;
  std::filesystem::path together = copies / "商家 工具";
  std::filesystem::path noRunBit = copies / "解压 丢失权限";
  std::filesystem::path alone = copies / "只有 入口";
  for (const std::filesystem::path& folder : {together, noRunBit, alone}) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy(desktopFile, folder / desktopFile.filename());
  }
  for (const std::filesystem::path& folder : {together, noRunBit}) {
    std::filesystem::copy(built, folder / built.filename(),
                          std::filesystem::copy_options::recursive);
  }
  std::filesystem::permissions(noRunBit / built.filename() / "Contents/MacOS/vesk-installer",
                               std::filesystem::perms::all, std::filesystem::perm_options::remove);
  std::filesystem::permissions(noRunBit / built.filename() / "Contents/MacOS/vesk-installer",
                               std::filesystem::perms::owner_read, std::filesystem::perm_options::add);
  auto entryIn = [&](const std::filesystem::path& folder) {
    return (folder / desktopFile.filename()).string();
  };

  struct Case {
    const char* launcher;
    std::vector<std::string> command;
    std::filesystem::path workingDirectory;
    std::optional<std::filesystem::path> started;  // none: a window says what is wrong
  };
  const Case cases[] = {
      // What GIO-based file managers do on a double-click: the entry, loaded
      // by its file name, knows where it is.
      {"by file name", {VESK_DESKTOP_TOOL, "launch", entryIn(together)}, copies.path(),
       together / built.filename()},
      // gio launch says nothing of where the entry is: the folder it is
      // started in holds it.
      {"gio launch in the entry's folder",
       {"/usr/bin/gio", "launch", desktopFile.filename().string()}, together,
       together / built.filename()},
      // Never the bundle the build laid out, nor any other.
      {"gio launch elsewhere", {"/usr/bin/gio", "launch", entryIn(together)}, copies.path(),
       std::nullopt},
      {"bundle without its run bit", {VESK_DESKTOP_TOOL, "launch", entryIn(noRunBit)},
       copies.path(), std::nullopt},
      {"entry without its bundle", {VESK_DESKTOP_TOOL, "launch", entryIn(alone)}, copies.path(),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launcher);
    std::filesystem::remove_all(accounts() / "a-shop");
    std::filesystem::create_directories(accounts() / "a-shop");
    std::filesystem::remove_all(home_ / "Library");
    std::map<std::string, std::string> launcherEnvironment = environment();
    launcherEnvironment["ASAN_OPTIONS"] = "detect_leaks=0";
    testing::ProcessResult launcher = testing::runProgram(
        c.command[0], c.workingDirectory, launcherEnvironment,
        {.arguments = std::vector<std::string>(c.command.begin() + 1, c.command.end())});
    ASSERT_EQ(launcher.exitStatus, 0) << launcher.standardError;

    std::string shown = window(core::kPackageName);
    if (shown.empty()) return;
    if (!c.started) {
      // The window that says so is not an installer's: nothing ran.
      std::optional<std::string> notice = display_->xdotool({"search", "--class", "Xmessage"});
      EXPECT_EQ(notice, shown);
      EXPECT_FALSE(std::filesystem::exists(home_ / "Library"));
      display_->xdotool({"windowkill", shown});
      continue;
    }
    std::optional<std::string> pid = display_->xdotool({"getwindowpid", shown});
    ASSERT_TRUE(pid);
    launched_ = std::stoi(*pid);
    std::error_code error;
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + *pid + "/exe", error),
              *c.started / "Contents" / "MacOS" / "vesk-installer");
    ASSERT_TRUE(display_->pressKeys(shown, {"Return"}));
    if (!press(kSummaryTitle, {"Return"})) return;

    // The installer is not our child: the launcher leaves it to be adopted.
    for (int waited = 0; waited < 600 && running(launched_); ++waited) {
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(running(launched_)) << "the installer did not end";
    launched_ = -1;
    EXPECT_TRUE(std::filesystem::exists(accounts() / "a-shop" / "vesk-install-report.json"));
  }
}

}  // namespace
}  // namespace vesk
