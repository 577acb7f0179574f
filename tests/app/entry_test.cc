#include "app/entry.h"

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

TEST(EntryTest, ProcessValuesAreDerivedInOrder) {
  core::ProcessValues values = makeProcessValues(
      {{"VESK_INSTALLER_HEADLESS", "1"}, {"VESK_INSTALLER_HOME", "/tmp/h/../home2"}}, "/home/u",
      "/", {}, {});
  EXPECT_TRUE(values.headlessMode);
  EXPECT_EQ(values.logPath, "/tmp/home2/Library/Logs/VESK-KorvoVuvo-Installer.log");
  EXPECT_EQ(values.packageName, "VESKZarnet商家Korvo Vuvo一键安装包");
  EXPECT_EQ(values.rootInstallFiles.size(), 15u);
  EXPECT_EQ(values.whitelistInstallDirs.size(), 6u);
  ASSERT_EQ(values.legacyWorkspacePaths.size(), 19u);
  EXPECT_EQ(values.legacyWorkspacePaths.front(), "01-店铺与产品基础");
  EXPECT_EQ(values.legacyWorkspacePaths.back(), "_legacy");
}

}  // namespace
}  // namespace vesk::app
