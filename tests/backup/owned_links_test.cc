#include "backup/owned_links.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/entry.h"
#include "core/installer_error.h"
#include "support/temp_dir.h"

namespace vesk::backup {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Owned paths that are links and may stay so: the run follows them.
TEST(CheckOwnedLinks, LinksLeadingElsewhereAreFollowed) {
  TempDir dir;
  fs::path account = dir / "home" / ".korvo" / "accounts" / "商家 1";
  fs::path backupRoot = dir / "home" / ".korvo" / "vesk-install-backups";
  fs::create_directories(account / "agents");
  fs::create_directories(dir / "外部 磁盘" / "workspaces");
  fs::create_directory_symlink(dir / "外部 磁盘" / "workspaces", account / "workspaces");
  fs::create_symlink(dir / "missing", account / "manuals");
  fs::create_directory_symlink("../../../../../外部 磁盘", account / "agents" / "a");
  // A sibling of the backup root whose name starts the same is not inside it.
  fs::create_directories(dir / "home" / ".korvo" / "vesk-install-backups-old");
  fs::create_directory_symlink(dir / "home" / ".korvo" / "vesk-install-backups-old",
                               account / "harness");
  core::ProcessValues values = app::makeProcessValues({}, dir / "home", "/", nullptr, {});
  source::Manifest manifest = nlohmann::json::parse(R"({"agents": [{"id": "a"}]})");

  // The backup root does not exist yet; where it will be still counts.
  EXPECT_NO_THROW(checkOwnedLinks(values, account, backupRoot, manifest));

  fs::create_directory_symlink(backupRoot / "backup-1", account / "bindings");
  try {
    checkOwnedLinks(values, account, backupRoot, manifest);
    ADD_FAILURE() << "no error";
  } catch (const core::InstallerError& error) {
    EXPECT_EQ(error.code(), 14);
    EXPECT_EQ(error.message(),
              "VESK 路径的软链接指向账号目录或备份目录（或其上级目录），或链接成环：" +
                  (account / "bindings").string());
  }
}

}  // namespace
}  // namespace vesk::backup
