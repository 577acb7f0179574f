// What a person is shown between the confirmation and the summary: the
// steps of the run in order, measured where their work is known, and never
// beside a dialog.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/entry.h"
#include "core/log.h"
#include "install/install_report.h"
#include "install/install_run.h"
#include "platform/sha256.h"
#include "support/recorded_screen.h"
#include "support/sample_fixture.h"
#include "support/temp_dir.h"

namespace vesk::install {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;

class InstallRunProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::clearLogForTesting();
    testing::writeSamplePackage(packageRoot_);
    // What the backup copies (the tool's link is copied as a link), and a
    // package agent that is moved whole instead.
    writeFile(account_ / "runtime-tools" / "tool.sh", "#!/bin/sh\n");
    fs::create_symlink("tool.sh", account_ / "runtime-tools" / "tool-link");
    writeFile(account_ / "workspaces" / "mine.md", "merchant notes");
    writeFile(account_ / "workspaces" / ".hidden" / "state", "state");
    writeFile(account_ / "manifest.json", "{\"old\": true}");
    writeFile(account_ / "agents" / "beta" / "memory" / "notes.md", "old notes");
    previous_ = fs::current_path();
    fs::current_path(packageRoot_);
  }
  void TearDown() override { fs::current_path(previous_); }

  core::ProcessValues values(platform::Environment environment = {}) {
    environment["VESK_INSTALLER_ACCOUNT"] = "12345";
    platform::TargetApplicationControl target;
    target.runningInstances = [] { return std::vector<int>{}; };
    target.requestQuit = [](int) {};
    target.sleep = [](std::chrono::milliseconds) {};
    target.launch = [] {};
    core::ProcessValues values = app::makeProcessValues(environment, home_, packageRoot_,
                                                        screen_.alerts(), std::move(target));
    values.presentProgress = screen_.progress();
    return values;
  }

  testing::TempDir dir_;
  fs::path packageRoot_ = dir_ / "package 包";
  fs::path home_ = dir_ / "home 家";
  fs::path account_ = home_ / ".korvo" / "accounts" / "12345";
  fs::path previous_;
  testing::RecordedScreen screen_;
};

TEST_F(InstallRunProgressTest, EveryStepShowsInOrderAndIsGoneBeforeTheSummary) {
  // The entry shows the summary, once the run is on record.
  app::runEntry(values());

  EXPECT_EQ(screen_.events, (std::vector<std::string>{
                                "dialog VESKZarnet商家Korvo Vuvo一键安装包",
                                "正在检查安装包",
                                "正在关闭 Korvo Vuvo",
                                "正在备份",
                                "正在安装",
                                "正在校验",
                                "(gone)",
                                "dialog 安装完成",
                            }));
  // The backup counts what it copies: hidden files too, links below not
  // followed, and not the agent it moves whole; its end is shown.
  EXPECT_EQ(screen_.details("正在备份"),
            (std::vector<std::string>{"", "0 / 4 个文件，0 B / 42 B", "4 / 4 个文件，42 B / 42 B"}));
  // The copy counts towards what it installs.
  nlohmann::json report = nlohmann::json::parse(testing::readFile(installReportPath(account_)));
  std::vector<std::string> install = screen_.details("正在安装");
  ASSERT_FALSE(install.empty());
  EXPECT_EQ(install[0].rfind("0 / " + report["files_copied"].dump() + " 个文件，", 0), 0u)
      << install[0];
}

TEST_F(InstallRunProgressTest, AHeadlessRunShowsNoProgress) {
  EXPECT_EQ(runInstall(values(
                {{"VESK_INSTALLER_HEADLESS", "1"}, {"VESK_INSTALLER_HOME", home_.string()}})),
            RunOutcome::installed);
  EXPECT_TRUE(screen_.views.empty());
  EXPECT_TRUE(screen_.events.empty());
}

TEST_F(InstallRunProgressTest, AFailureTakesTheProgressAwayBeforeItsAlert) {
  // A file that differs from its listed digest stops the package check.
  writeFile(packageRoot_ / "checksums" / "SHA256SUMS",
            platform::sha256Hex("something else") + "  manifest.json\n");
  app::runEntry(values());
  EXPECT_EQ(screen_.events, (std::vector<std::string>{
                                "dialog VESKZarnet商家Korvo Vuvo一键安装包",
                                "正在检查安装包",
                                "(gone)",
                                "dialog 安装失败",
                            }));
}

}  // namespace
}  // namespace vesk::install
