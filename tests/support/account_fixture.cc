/*
 * Builds on-disk account states for end-to-end tests and runs the bundled installer and restore
 * tool as child processes against a temporary home. The older-install preparation first seeds the
 * merchant's own files and then performs a real headless install. It then rewrites the result so
 * that a later run meets differing files, package paths that are missing, legacy entries, and
 * links or folders where the package expects files or folders. workAfterInstall models edits made
 * after an install, both in the merchant's own paths and inside installed ones.
 */
#include "support/account_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "support/temp_dir.h"

namespace vesk::testing {

namespace fs = std::filesystem;

// Builds the account path directly, with no link to the installer code, so tests use the layout as
// the installer sees it from outside.
fs::path accountDirectory(const fs::path& home, const std::string& account) {
  return home / ".korvo" / "accounts" / account;
}

ProcessResult installHeadless(const fs::path& home, const std::string& account,
                              const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> environment = {
      {"VESK_INSTALLER_HEADLESS", "1"},
      {"VESK_INSTALLER_HOME", home.string()},
      {"VESK_INSTALLER_ACCOUNT", account},
      {"VESK_INSTALLER_NO_OPEN_KORVO", "1"},
  };
  // std::map::insert does not overwrite existing keys, so extra can only add variables and can
  // never replace the four defaults above.
  environment.insert(extra.begin(), extra.end());
  return runProgram(bundledInstaller(), home, environment);
}

ProcessResult runRestoreTool(const fs::path& home, std::vector<std::string> arguments,
                             const std::map<std::string, std::string>& extra) {
  arguments.push_back("--home");
  arguments.push_back(home.string());
  std::map<std::string, std::string> environment = {{"HOME", home.string()}};
  // Unlike the installer helper, operator[] assigns, so an entry in extra can replace HOME.
  for (const auto& [name, value] : extra) environment[name] = value;
  RunOptions options;
  options.arguments = std::move(arguments);
  // Allows up to 300 seconds for the restore tool.
  options.timeout = std::chrono::seconds(300);
  return runProgram(bundledRestoreTool(), home, environment, options);
}

void prepareAccountWithAnOlderInstall(const fs::path& home, const std::string& account) {
  const fs::path target = accountDirectory(home, account);
  auto put = [&](const std::string& path, const std::string& content) {
    writeFile(target / path, content);
  };
  // The merchant's own content is written before the install, so later runs can show it was left
  // untouched.
  put("agents/我的助手/profile.jsonc", R"({"name": "我的助手"})");
  put("agents/我的助手/.memory/notes.md", "merchant's agent memory");
  put("skills/my-skill/SKILL.md", "# merchant skill");
  put("sessions/2026-12-01.json", R"({"chat": "私有会话"})");
  put("config/account.json", R"({"plan": "merchant"})");
  put("workspaces/我的资料/客户清单.md", "# 客户清单");
  // A failed install makes the ASSERT return from this function early, so none of the
  // older-package changes below are applied.
  ASSERT_EQ(installHeadless(home, account).exitStatus, 0);

  const std::string workspace = "workspaces/Zarnet商家AI交付包/";
  // Files of the older package that differ from the current one.
  put("agents/vesk-delivery-manager/profile.jsonc", R"({"version": "old"})");
  put("agents/vesk-store-builder/old-notes.md", "only in the old version");
  fs::create_symlink("old-notes.md", target / "agents/vesk-store-builder/notes-link");
  put("skills/vesk-store-audit/SKILL.md", "# old skill text");
  put("manifest.json", R"({"version": "0.9"})");
  put("install-macos.command", "#!/bin/sh\necho old\n");
  // Mode 0700 gives the old script a mode of its own.
  fs::permissions(target / "install-macos.command", fs::perms(0700));
  // A manual with a mode, a time and a tag of its own.
  const fs::path manual = target / "manuals/商家使用手册.md";
  put("manuals/商家使用手册.md", "# old manual");
  fs::permissions(manual, fs::perms(0640));
  // Access and modification times are both set to 1000000000 s, and the modification time also has
  // 42 ns, a distinctive value that a later run can check. Flags 0 make the call follow links. The
  // attribute value is two CJK characters, 6 bytes in UTF-8.
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 42}};
  ::utimensat(AT_FDCWD, manual.c_str(), times, 0);
  ::setxattr(manual.c_str(), "user.vesk.tag", "红色", 6, 0);
  // Paths the older package did not have: an agent, a skill, a root file
  // and a whole workspace folder, which the install creates.
  fs::remove_all(target / "agents/vesk-wiki-keeper");
  fs::remove_all(target / "skills/vesk-company-credentials");
  fs::remove(target / "validate_install.py");
  fs::remove_all(target / (workspace + "LLM-Wiki"));
  // Removing the install report makes the account look as if no report had been written.
  fs::remove(target / "vesk-install-report.json");
  // Legacy entries, which the install removes.
  put(workspace + "_legacy/old.md", "legacy");
  put(workspace + "MVP最小可运行验收单.md", "old checklist");
  // What stood where the package now puts a file or a folder: a link, a
  // folder of the merchant's, a link to the merchant's own folder.
  fs::remove(target / "harness/runtime-policy.json");
  // A relative link to a sibling file in harness now stands where the package puts a regular file.
  fs::create_symlink("mvp-acceptance.json", target / "harness/runtime-policy.json");
  fs::remove(target / "manuals/首跑指令卡.md");
  // Writing inside the old file's path turns it into a folder of the merchant's holding a card.
  put("manuals/首跑指令卡.md/我的旧卡片.txt", "merchant's card");
  fs::remove_all(target / (workspace + "商家资料收件箱"));
  // The relative target resolves from the package workspace folder to workspaces/我的资料, the
  // merchant's own folder, which now stands where the package puts a folder.
  fs::create_directory_symlink("../我的资料", target / (workspace + "商家资料收件箱"));
}

// Mixes edits to the merchant's own files with edits and additions inside installed paths: a
// folder the install created, an installed manual and an installed agent.
void workAfterInstall(const fs::path& home, const std::string& account) {
  const fs::path target = accountDirectory(home, account);
  writeFile(target / "agents/我的助手/profile.jsonc", R"({"name": "我的助手", "edited": true})");
  writeFile(target / "workspaces/我的资料/客户清单.md", "# 客户清单\n- 新客户");
  writeFile(target / "workspaces/我的资料/新客户.md", "new customer");
  writeFile(target / "workspaces/Zarnet商家AI交付包/LLM-Wiki/我的笔记.md",
            "merchant note in a new folder");
  writeFile(target / "manuals/商家使用手册.md", "the merchant edited the installed manual");
  writeFile(target / "agents/vesk-delivery-manager/session-notes.md",
            "saved into an installed agent");
}

}  // namespace vesk::testing
