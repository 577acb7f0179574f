// A file-size limit (a login class, a fleet agent, a service's LimitFSIZE)
// smaller than a file the run copies: the copy fails like any failed write,
// and each program takes its normal failure path instead of dying of
// SIGXFSZ with a result still "running".

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/installer_process.h"
#include "support/sample_fixture.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kLimit = 1 << 20;

class FileSizeLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeSamplePackage(package_);
    installer_ = testing::copyInstallerTo(temp_ / "bin");
    restoreTool_ = temp_ / "bin" / "vesk-restore";
    fs::copy_file(testing::bundledRestoreTool(), restoreTool_);
    testing::writeSampleInstall(target());
    // The merchant's file in a directory the package owns, larger than the
    // limit: the backup copies it.
    testing::writeFile(big(), std::string(2 * kLimit, 'b'));
  }

  fs::path home() const { return temp_ / "home 家"; }
  fs::path target() const { return home() / ".korvo/accounts/商家 shop"; }
  fs::path big() const { return target() / "workspaces/商家资料/大 文件.bin"; }
  fs::path logs() const { return home() / "Library/Logs"; }

  // `program` started through a wrapper that sets the limit first.
  fs::path limited(const fs::path& program) const {
    fs::path wrapper = temp_ / "bin" / (program.filename().string() + "-limited.sh");
    testing::writeFile(
        wrapper, "#!/bin/sh\nexec /usr/bin/prlimit --fsize=" + std::to_string(kLimit) + " -- '" +
                     program.string() + "' \"$@\"\n");
    fs::permissions(wrapper, fs::perms(0755));
    return wrapper;
  }

  std::map<std::string, std::string> environment() const {
    return {{"VESK_INSTALLER_HEADLESS", "1"},
            {"VESK_INSTALLER_HOME", home().string()},
            {"HOME", home().string()},
            {"VESK_INSTALLER_ACCOUNT", "商家 shop"},
            {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}};
  }

  testing::TempDir temp_;
  fs::path package_ = temp_ / "package root";
  fs::path installer_;
  fs::path restoreTool_;
};

TEST_F(FileSizeLimitTest, TheInstallerFailsWithTheWriteError) {
  if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "needs /usr/bin/prlimit";

  testing::ProcessResult result = testing::runProgram(limited(installer_), package_, environment());

  EXPECT_EQ(result.exitStatus, 0);
  std::vector<std::string> log = testing::logMessages(home());
  ASSERT_GE(log.size(), 2u);
  EXPECT_TRUE(log[log.size() - 2].starts_with("ERROR: write \"")) << log[log.size() - 2];
  EXPECT_TRUE(log[log.size() - 2].ends_with("大 文件.bin\": File too large"))
      << log[log.size() - 2];
  nlohmann::json recorded = nlohmann::json::parse(
      testing::readFile(logs() / "VESK-KorvoVuvo-Installer.result.json"), nullptr, false);
  ASSERT_TRUE(recorded.is_object());
  EXPECT_EQ(recorded.value("outcome", ""), "failed");
  EXPECT_EQ(testing::readFile(big()), std::string(2 * kLimit, 'b'));
}

TEST_F(FileSizeLimitTest, TheRestoreFailsWithItsReason) {
  if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "needs /usr/bin/prlimit";
  // An install without the limit moves an agent's folder holding a big
  // file into its backup; the restore copies it back.
  testing::writeFile(target() / "agents/alpha-agent/大 文件.bin", std::string(2 * kLimit, 'a'));
  ASSERT_EQ(testing::runProgram(installer_, package_, environment()).exitStatus, 0);
  std::vector<std::string> installed = testing::logMessages(home());
  ASSERT_FALSE(installed.empty());
  ASSERT_TRUE(installed.back().starts_with("HEADLESS_ALERT: 安装完成 - ")) << installed.back();

  testing::RunOptions options;
  options.arguments = {"restore", "--account", "商家 shop",    "--latest",
                       "--yes",   "--home",    home().string()};
  testing::ProcessResult result =
      testing::runProgram(limited(restoreTool_), package_, {{"HOME", home().string()}}, options);

  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.standardError.find("File too large"), std::string::npos) << result.standardError;
  EXPECT_EQ(testing::readFile(big()), std::string(2 * kLimit, 'b'));
}

}  // namespace
}  // namespace vesk
