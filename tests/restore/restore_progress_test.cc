// What a person at the terminal is shown while a restore works: its steps
// in order, measured by the files and bytes it copies, never beside its
// question, and gone before the outcome is printed.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

#include "backup/backup_names.h"
#include "core/log.h"
#include "core/progress_text.h"
#include "restore/restore_error.h"
#include "restore/restore_run.h"
#include "support/account_fixture.h"
#include "support/fake_values.h"
#include "support/recorded_screen.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"

namespace vesk::restore {
namespace {

namespace fs = std::filesystem;

const std::string kAccount = "商家 进度";

// "0 / <files> 个文件，0 B / <bytes>" for the regular files of `tree` at
// the paths `at` and below them (all of them when `at` is empty): what
// copying them goes through.
std::string totalsOf(const std::map<std::string, std::string>& tree,
                     const std::vector<std::string>& at) {
  std::int64_t files = 0;
  std::uint64_t bytes = 0;
  for (const auto& [path, content] : tree) {
    bool below = at.empty() || std::any_of(at.begin(), at.end(), [&](const std::string& item) {
                   return path == item || path.starts_with(item + "/");
                 });
    if (!below || content == "<dir>" || content.starts_with("-> ")) continue;
    ++files;
    bytes += content.size();
  }
  return "0 / " + std::to_string(files) + " 个文件，" + core::sizeText(0) + " / " +
         core::sizeText(bytes);
}

std::vector<std::string> pathsIn(const nlohmann::json& list) {
  std::vector<std::string> paths;
  for (const nlohmann::json& item : list) paths.push_back(item["path"].get<std::string>());
  return paths;
}

TEST(RestoreProgressTest, StepsShowInOrderMeasuredByWhatIsCopiedAndGoBeforeTheOutcome) {
  core::clearLogForTesting();
  testing::TempDir dir;
  const fs::path home = dir / "home 家";
  // An older install, so that the restore has files to put back as well
  // as the install's to remove.
  testing::prepareAccountWithAnOlderInstall(home, kAccount);
  ASSERT_EQ(testing::installHeadless(home, kAccount).exitStatus, 0);

  testing::RecordedScreen screen;
  core::ProcessValues values = testing::fakeValues(home);
  values.presentAlert = screen.alerts();
  std::ostringstream out;
  std::ostringstream err;
  core::ProgressPresenter shown = screen.progress();
  values.presentProgress = [&](const std::optional<platform::ProgressView>& view) {
    if (!view) {
      EXPECT_EQ(out.str(), "") << "the outcome was printed under the progress line";
    }
    shown(view);
  };
  bool changesStarted = false;
  RestoreRequest request{kAccount, {true, ""}, false, false, true};
  EXPECT_EQ(
      runRestore(values, testing::bundledPackage(), request, Streams{out, err}, changesStarted),
      kExitSuccess)
      << err.str();

  EXPECT_EQ(screen.events, (std::vector<std::string>{
                               "dialog vesk-restore",
                               "正在关闭 Korvo Vuvo",
                               "正在备份",
                               "正在恢复",
                               "(gone)",
                           }));
  nlohmann::json outcome = nlohmann::json::parse(out.str());
  ASSERT_EQ(outcome["outcome"], "restored");
  // The safety backup is measured by what it saves: its own files.
  const fs::path safety = outcome["safety_backup"].get<std::string>();
  std::vector<std::string> backingUp = screen.details("正在备份");
  ASSERT_GE(backingUp.size(), 2u);
  auto saved = testing::treeContent(safety);
  saved.erase(".vesk-run-record.json");  // the backup's own record, written after it
  EXPECT_EQ(backingUp[1], totalsOf(saved, {}));
  // Putting back by what it copies from the install's backup; what is
  // only removed copies nothing.
  std::vector<std::string> putBack = pathsIn(outcome["put_back"]);
  for (const std::string& path : pathsIn(outcome["put_back_once_emptied"])) putBack.push_back(path);
  ASSERT_FALSE(putBack.empty());
  ASSERT_FALSE(outcome["removed"].empty());
  const fs::path installBackup = backup::backupRootFor(home) / outcome["backup"].get<std::string>();
  std::vector<std::string> restoring = screen.details("正在恢复");
  ASSERT_FALSE(restoring.empty());
  EXPECT_EQ(restoring[0], totalsOf(testing::treeContent(installBackup), putBack));
}

}  // namespace
}  // namespace vesk::restore
