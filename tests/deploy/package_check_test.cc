#include "deploy/package_check.h"

#include <gtest/gtest.h>

#include "core/installer_error.h"
#include "deploy/root_install_files.h"
#include "platform/sha256.h"
#include "support/deep_tree.h"
#include "support/temp_dir.h"

namespace vesk::deploy {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;

class PackageCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    values_.rootInstallFiles = rootInstallFileNames();
    writeFile(package_ / "manifest.json", "{}");
    writeFile(package_ / "agents/甲/profile.jsonc", "{}");
    writeFile(package_ / "agents/甲/agent-core/AGENTS.md", "# 甲\n");
    writeFile(package_ / "skills/s-1/SKILL.md", "# s-1\n");
  }

  CheckedPackage check() { return checkPackage(values_, package_.path(), manifest_); }

  core::ProcessValues values_;
  source::Manifest manifest_ = {{"agents", {{{"id", "甲"}}}}, {"skills", {{{"id", "s-1"}}}}};
  testing::TempDir package_;
};

TEST_F(PackageCheckTest, TotalsCountTheFilesTheCopyWrites) {
  writeFile(package_ / "manuals/手册.md", std::string(1000, 'm'));
  writeFile(package_ / "reports/build.md", "never installed");
  writeFile(package_ / "manuals/.hidden.md", "never installed");
  writeFile(package_ / "notes at the root.md", "never installed");
  fs::create_symlink("手册.md", package_ / "manuals/link.md");
  CheckedPackage checked = check();
  EXPECT_EQ(checked.totals.files, 5);
  // manifest.json and the profile "{}", AGENTS.md, SKILL.md, the manual.
  EXPECT_EQ(checked.totals.bytes, 2 + 2 + std::string("# 甲\n").size() + 6 + 1000);
  std::set<std::string> listed;
  for (const PackageItem& item : checked.listing.items) listed.insert(item.relativePath);
  EXPECT_EQ(listed, (std::set<std::string>{"manifest.json", "agents/甲", "agents/甲/profile.jsonc",
                                           "agents/甲/agent-core", "agents/甲/agent-core/AGENTS.md",
                                           "skills/s-1", "skills/s-1/SKILL.md", "manuals/手册.md",
                                           "manuals/link.md"}));
}

TEST_F(PackageCheckTest, NamesTheFilterSkipsAreNotUnnamedEntries) {
  // Never installed, so nothing of the merchant's can be overwritten by them.
  writeFile(package_ / "agents/__pycache__/x.pyc", "");
  writeFile(package_ / "agents/.DS_Store", "");
  writeFile(package_ / "skills/dist/s.zip", "");
  EXPECT_NO_THROW(check());
  // A manifest name that is also a file somewhere deeper is fine; only the
  // entries directly below agents/ and skills/ are agents and skills.
  writeFile(package_ / "agents/甲/agent-core/skills/other/SKILL.md", "");
  EXPECT_NO_THROW(check());
  writeFile(package_ / "skills/s-2/SKILL.md", "");
  try {
    check();
    ADD_FAILURE() << "expected an error";
  } catch (const core::InstallerError& error) {
    EXPECT_EQ(error.code(), 18);
    EXPECT_EQ(error.message(), "安装包含有 manifest.json 未列出的条目：skills/s-2");
  }
}

TEST_F(PackageCheckTest, WhatTheFilterRefusesMayBeUnreadable) {
  // A path too long for the system, but below a directory never installed.
  testing::DeepTree deep(package_ / "reports");
  EXPECT_NO_THROW(check());
}

TEST_F(PackageCheckTest, ProgressCountsEveryFileOfTheTotalsOnceAndReachesTheEnd) {
  // Hashed or only opened, each installable file counts once and its bytes
  // are read, so the display reaches its end; what the checksum list makes
  // it read beyond that (a file listed twice, one never installed) only
  // adds bytes, which the display shows as done.
  const std::string manual(300'000, 'm');
  writeFile(package_ / "manuals/手册.md", manual);
  writeFile(package_ / "reports/build.md", "never installed");
  struct Case {
    const char* name;
    std::string checksums;  // no list when empty
    std::uint64_t readBeyond;
  };
  const Case cases[] = {
      {"no checksum list", "", 0},
      {"a list naming some files, one twice, and one not installed",
       platform::sha256Hex(manual) + "  manuals/手册.md\n" + platform::sha256Hex(manual) +
           "  manuals/手册.md\n" + platform::sha256Hex("never installed") + "  reports/build.md\n",
       manual.size() + std::string("never installed").size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(package_ / "checksums/SHA256SUMS");
    if (!c.checksums.empty()) writeFile(package_ / "checksums/SHA256SUMS", c.checksums);
    std::optional<PackageTotals> listed;
    std::int64_t files = 0;
    std::uint64_t bytes = 0;
    CheckedPackage checked =
        checkPackage(values_, package_.path(), manifest_,
                     {.listed = [&](const PackageTotals& totals) { listed = totals; },
                      .checked =
                          [&](std::int64_t moreFiles, std::uint64_t moreBytes) {
                            EXPECT_TRUE(listed) << "work reported before the totals";
                            files += moreFiles;
                            bytes += moreBytes;
                          }});
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->files, checked.totals.files);
    EXPECT_EQ(listed->bytes, checked.totals.bytes);
    EXPECT_EQ(files, checked.totals.files);
    EXPECT_EQ(bytes, checked.totals.bytes + c.readBeyond);
  }
}

}  // namespace
}  // namespace vesk::deploy
