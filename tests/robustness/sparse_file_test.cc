// A merchant's sparse file (a disk image, a preallocated database) in a
// directory the package owns: every copy the installer and the restore tool
// make keeps its holes, so a file that occupies almost nothing does not
// fill a small disk the moment it is backed up.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/installer_process.h"
#include "support/sample_fixture.h"
#include "support/scoped_mount.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr off_t kImageSize = off_t{1} << 30;
// Where the image holds data: its first block, a piece in the middle and
// its last byte. Everything else is a hole.
const std::pair<off_t, std::string> kImageData[] = {
    {0, "disk label 磁盘"},
    {off_t{512} << 20, std::string(kMiB, 'd')},
    {kImageSize - 1, "e"},
};

void writeSparseImage(const fs::path& path) {
  fs::create_directories(path.parent_path());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  for (const auto& [offset, bytes] : kImageData) {
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  }
  ::close(fd);
}

// What a copy of the image must hold: its size and its data where the
// original has data (holes read as zeros either way).
void expectSameImage(const fs::path& path, const std::string& label) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << label;
  struct stat status {};
  ::fstat(fd, &status);
  EXPECT_EQ(status.st_size, kImageSize) << label;
  // The original occupies a few pages; a copy with its holes filled would
  // occupy the whole gigabyte.
  EXPECT_LT(static_cast<std::uint64_t>(status.st_blocks) * 512, 4 * kMiB) << label;
  for (const auto& [offset, bytes] : kImageData) {
    std::string read(bytes.size(), '\0');
    EXPECT_EQ(::pread(fd, read.data(), read.size(), offset), static_cast<ssize_t>(read.size()));
    EXPECT_EQ(read, bytes) << label << " at " << offset;
  }
  std::string between(4096, 'x');
  ::pread(fd, between.data(), between.size(), off_t{256} << 20);
  EXPECT_EQ(between, std::string(4096, '\0')) << label;
  ::close(fd);
}

class SparseFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = testing::mountingUnavailable(); !why.empty()) {
      GTEST_SKIP() << "a small disk needs a tmpfs of our own, and mounting is not permitted: "
                   << why;
    }
    fs::create_directories(home_);
    mount_.emplace(testing::ScopedMount::tmpfs(home_, 64 * kMiB));
    testing::writeSamplePackage(package_);
    installer_ = testing::copyInstallerTo(temp_ / "bin");
    restoreTool_ = temp_ / "bin" / "vesk-restore";
    fs::copy_file(testing::bundledRestoreTool(), restoreTool_);
    testing::writeSampleInstall(target());
    writeSparseImage(image());
    writeSparseImage(agentImage());
  }

  fs::path target() const { return home_ / ".korvo/accounts/商家 shop"; }
  fs::path image() const { return target() / "workspaces/商家资料/磁盘 映像.img"; }
  // In an agent's folder, which the install moves into its backup and the
  // restore copies back.
  fs::path agentImage() const { return target() / "agents/alpha-agent/磁盘 映像.img"; }
  fs::path backupRoot() const { return home_ / ".korvo/vesk-install-backups"; }

  testing::TempDir temp_;
  fs::path home_ = temp_ / "home 家";
  fs::path package_ = temp_ / "package root";
  fs::path installer_;
  fs::path restoreTool_;
  std::optional<testing::ScopedMount> mount_;  // goes before temp_
};

TEST_F(SparseFileTest, BackupsAndRestoresKeepTheHoles) {
  testing::ProcessResult installed = testing::runProgram(installer_, package_,
                                                         {{"VESK_INSTALLER_HEADLESS", "1"},
                                                          {"VESK_INSTALLER_HOME", home_.string()},
                                                          {"HOME", home_.string()},
                                                          {"VESK_INSTALLER_ACCOUNT", "商家 shop"},
                                                          {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}});
  EXPECT_EQ(installed.exitStatus, 0);
  std::vector<std::string> log = testing::logMessages(home_);
  ASSERT_FALSE(log.empty());
  ASSERT_EQ(log.back().rfind("HEADLESS_ALERT: 安装完成 - ", 0), 0u) << log.back();
  fs::path installBackup;
  for (const auto& entry : fs::directory_iterator(backupRoot())) {
    if (entry.is_directory()) installBackup = entry.path();
  }
  expectSameImage(installBackup / "workspaces/商家资料/磁盘 映像.img", "install backup");
  expectSameImage(image(), "account after the install");

  testing::RunOptions options;
  options.arguments = {"restore", "--account", "商家 shop",   "--latest",
                       "--yes",   "--home",    home_.string()};
  testing::ProcessResult restored =
      testing::runProgram(restoreTool_, package_, {{"HOME", home_.string()}}, options);
  EXPECT_EQ(restored.exitStatus, 0) << restored.standardError;
  expectSameImage(image(), "account after the restore");
  expectSameImage(agentImage(), "agent's folder copied back by the restore");
}

}  // namespace
}  // namespace vesk
