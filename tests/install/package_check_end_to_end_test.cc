// The real installer on packages that are broken in ways a walk that skips
// what it cannot see would miss: each must stop the run with its own error
// before anything in the account changes, and nothing may hang.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "support/deep_tree.h"
#include "support/installer_process.h"
#include "support/sample_fixture.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;
using Tree = std::map<std::string, std::string>;

// Runs the copied installer headless against packages broken one way each, and checks that the
// account and the backups are left as they were.
class PackageCheckEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeSamplePackage(package_);
    installer_ = testing::copyInstallerTo(temp_ / "bin");
    // The account holds a sample install plus the merchant's own agent and skill, and before_
    // snapshots it for expectStoppedBeforeAnyChange.
    testing::writeSampleInstall(target());
    // The merchant's own agent and skill, by names a package might also use.
    writeFile(target() / "agents/my-agent/profile.jsonc", "{\"mine\": true}\n");
    writeFile(target() / "agents/my-agent/记忆/notes.md", "商家自己的笔记\n");
    writeFile(target() / "skills/my-skill/SKILL.md", "# 商家自己的技能\n");
    before_ = testing::treeContent(target());
  }

  fs::path target() const { return home_ / ".korvo/accounts/商家 shop"; }
  // The failure alert quotes this log path, so the expected alert text is built from it.
  fs::path logPath() const { return home_ / "Library/Logs/VESK-KorvoVuvo-Installer.log"; }

  std::vector<std::string> run(testing::RunOptions options = {}) {
    // The 20-second timeout overrides any value the caller set, so a run blocked on a FIFO ends as
    // timedOut instead of stalling the suite.
    options.timeout = std::chrono::seconds(20);
    testing::ProcessResult result = testing::runProgram(installer_, package_,
                                                        {{"VESK_INSTALLER_HEADLESS", "1"},
                                                         {"VESK_INSTALLER_HOME", home_.string()},
                                                         {"HOME", home_.string()},
                                                         {"VESK_INSTALLER_ACCOUNT", "商家 shop"},
                                                         {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}},
                                                        options);
    EXPECT_FALSE(result.timedOut) << "the installer hung";
    // The exit status is 0 even for runs that stop on an error, so the outcome is taken from the
    // log lines.
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "");
    return testing::logMessages(home_);
  }

  // The run ended with `description` as its error, and the account and the
  // backup root are as they were: the check came before the first change.
  void expectStoppedBeforeAnyChange(const std::vector<std::string>& log,
                                    const std::string& description) {
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "ERROR: " + description);
    EXPECT_EQ(log.back(), "HEADLESS_ALERT: 安装失败 - " + description + "\n\n日志位置：\n" +
                              logPath().string());
    EXPECT_EQ(testing::treeContent(target()), before_);
    // The backup root must not even exist, which shows that the check ran before the backup began.
    EXPECT_FALSE(fs::exists(home_ / ".korvo/vesk-install-backups"));
  }

  testing::TempDir temp_;
  fs::path package_ = temp_ / "package root";
  fs::path home_ = temp_ / "home 家";
  fs::path installer_;
  Tree before_;
};

TEST_F(PackageCheckEndToEndTest, UnreadablePackageDirectoryIsError16) {
  // The test is skipped, with the reason the helper returns, when file modes cannot be enforced,
  // because the locked directory is only unreadable if its mode is obeyed.
  if (std::string why = testing::fileModesCannotBeObeyed(); !why.empty()) GTEST_SKIP() << why;
  fs::path locked = package_ / "manuals/培训 资料";
  writeFile(locked / "第一课.md", "# 第一课\n");
  // With no permissions the directory cannot be listed, and the expected error names it together
  // with the system's reason text.
  fs::permissions(locked, fs::perms::none);
  testing::RunOptions options;
  options.obeyFileModes = true;
  std::vector<std::string> log = run(options);
  // Permissions are restored before the assertions, so a failed check cannot leave a folder that
  // the temporary directory cannot remove.
  fs::permissions(locked, fs::perms::owner_all);
  expectStoppedBeforeAnyChange(log,
                               "安装包目录无法读取：" + locked.string() + "（Permission denied）");
}

TEST_F(PackageCheckEndToEndTest, PackagePathLongerThanTheSystemAllowsIsError16) {
  // DeepTree builds folders under manuals until a path passes the system limit, and tooLong
  // returns the exact path the error must name.
  testing::DeepTree deep(package_ / "manuals/深");
  expectStoppedBeforeAnyChange(run(), "安装包路径过长：" + deep.tooLong().string());
}

TEST_F(PackageCheckEndToEndTest, FilesTheRunReadsMustBeRegularFilesAndNeverHang) {
  struct Case {
    const char* path;
    std::function<void(const fs::path&)> make;
  };
  // Opening a FIFO for reading blocks until a writer appears, so a run that opened one would hang
  // until the timeout.
  auto fifo = [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); };
  const fs::path elsewhere = temp_ / "另一个 manifest.json";
  fs::copy_file(package_ / "manifest.json", elsewhere);
  // Every replacement fails the same regular-file check: FIFOs, a folder, a link to another
  // package file, and a link to an identical copy outside the package.
  const Case cases[] = {
      {"manifest.json", fifo},
      {"agents/beta/profile.jsonc", fifo},
      {"bindings/agent-skill-map.json", fifo},
      {"agents/alpha-agent/profile.jsonc",
       [](const fs::path& path) { fs::create_directories(path / "inside"); }},
      {"bindings/agent-skill-map.json",
       [this](const fs::path& path) { fs::create_symlink(package_ / "manifest.json", path); }},
      {"manifest.json", [&](const fs::path& path) { fs::create_symlink(elsewhere, path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    fs::path path = package_ / c.path;
    // The file's content is kept so it can be restored after the case; remove_all also clears the
    // folder case.
    std::string kept = testing::readFile(path);
    fs::remove(path);
    c.make(path);
    expectStoppedBeforeAnyChange(run(), "安装包文件不是普通文件：" + path.string());
    fs::remove_all(path);
    writeFile(path, kept);
  }
}

TEST_F(PackageCheckEndToEndTest, EntriesUnderAgentsOrSkillsTheManifestDoesNotNameAreError18) {
  struct Case {
    const char* file;
    const char* entry;
  };
  // Each would be written over the merchant's own agent or skill of that
  // name, which the backup leaves alone as foreign content.
  const Case cases[] = {
      {"agents/my-agent/profile.jsonc", "agents/my-agent"},
      {"agents/README.md", "agents/README.md"},
      {"skills/my-skill", "skills/my-skill"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Writing to "skills/my-skill" makes a plain file of that name, and the error names the entry
    // directly under agents or skills, not the deeper file.
    writeFile(package_ / c.file, "{\"from\": \"package\"}\n");
    expectStoppedBeforeAnyChange(run(),
                                 std::string("安装包含有 manifest.json 未列出的条目：") + c.entry);
    // The whole entry is removed so that the next case sees a clean package.
    fs::remove_all(package_ / c.entry);
  }
}

TEST_F(PackageCheckEndToEndTest, FilesTheChecksumListNamesMustBePresentAndMatch) {
  // The two digests are named for the contents they are paired with below: "abc" for the checked
  // file, and the empty file manuals/空.md.
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  struct Case {
    const char* name;
    std::string list;
    std::string fileContent;
    std::string error;  // empty: the install completes
  };
  // The complete install comes last: the failing cases need the account untouched.
  const Case cases[] = {
      {"a listed file is missing",
       abc + "  manuals/校验 文件.md\n" + empty + "  manuals/不存在.md\n", "abc",
       "安装包校验失败，缺少文件：manuals/不存在.md"},
      {"a listed file differs", abc + "  manuals/校验 文件.md\n", "abd",
       "安装包校验失败，文件内容不符：manuals/校验 文件.md"},
      {"both match, one in binary notation",
       abc + "  manuals/校验 文件.md\n" + empty + " *manuals/空.md\n", "abc", ""},
  };
  // The empty file is listed only in the last case, on a line with " *" instead of two spaces, the
  // sha256sum marker for binary mode.
  writeFile(package_ / "manuals/空.md", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(package_ / "manuals/校验 文件.md", c.fileContent);
    writeFile(package_ / "checksums/SHA256SUMS", c.list);
    std::vector<std::string> log = run();
    if (c.error.empty()) {
      ASSERT_FALSE(log.empty());
      EXPECT_TRUE(log.back().starts_with("HEADLESS_ALERT: 安装完成")) << log.back();
      // The install that completes copies the checked file's content into the account.
      EXPECT_EQ(testing::readFile(target() / "manuals/校验 文件.md"), c.fileContent);
    } else {
      expectStoppedBeforeAnyChange(log, c.error);
    }
  }
}

TEST_F(PackageCheckEndToEndTest, WhatTheVerificationWouldMissIsFoundBeforeAnyChange) {
  struct Case {
    const char* name;
    std::vector<std::string> removed;  // from the package
    std::string error;
  };
  // Each stops the run with the very error the verification after the
  // install would give, but before the merchant's agents and skills of
  // those names (with their own files in them) have left the account.
  const Case cases[] = {
      {"a whole agent", {"agents/beta"}, "Agent 缺少 agent-core，无法生成 project：beta"},
      {"an agent's profile",
       {"agents/alpha-agent/profile.jsonc"},
       "安装后缺少 Agent profile：alpha-agent"},
      {"a core file of a project",
       {"agents/beta/agent-core/agent.json"},
       "Agent project 缺少核心文件：beta/agent.json"},
      {"a bound skill of a project",
       {"agents/alpha-agent/agent-core/skills/skill-two"},
       "Agent project 缺少绑定 Skill：alpha-agent/skill-two"},
      {"a whole skill", {"skills/skill-three"}, "安装后缺少 Skill：skill-three"},
      {"a skill's SKILL.md", {"skills/skill-one/SKILL.md"}, "安装后缺少 Skill：skill-one"},
      {"a manual the account lacks too",
       {"manuals/商家使用手册.html"},
       "安装后缺少 VESK 工作区或手册文件：manuals/商家使用手册.html"},
  };
  // The merchant's own file in skill-three, and the manual missing from the account, make these
  // cases ones where a late failure would lose content.
  writeFile(target() / "skills/skill-three/商家笔记.md", "商家自己放进来的\n");
  fs::remove(target() / "manuals/商家使用手册.html");
  before_ = testing::treeContent(target());
  fs::path saved = temp_ / "saved package";
  // A full copy of the package is restored after each case, so every case removes only its own
  // paths.
  fs::copy(package_, saved, fs::copy_options::recursive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each removal must delete something, so every case really breaks the package in the way it
    // names.
    for (const std::string& path : c.removed) ASSERT_GT(fs::remove_all(package_ / path), 0u);
    expectStoppedBeforeAnyChange(run(), c.error);
    fs::remove_all(package_);
    fs::copy(saved, package_, fs::copy_options::recursive);
  }
}

TEST_F(PackageCheckEndToEndTest, ARequiredFileTheAccountKeepsNeedsNoCopyInThePackage) {
  // The manual is removed only from the package; the sample install still has it in the account,
  // so the run completes, unlike the last case above.
  fs::remove(package_ / "manuals/商家使用手册.html");
  std::vector<std::string> log = run();
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(log.back().starts_with("HEADLESS_ALERT: 安装完成")) << log.back();
}

}  // namespace
}  // namespace vesk
