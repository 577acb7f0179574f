// The script a deployment tool runs: it installs headless with the real
// installer and answers with an exit status read from the result file only.

#include <gtest/gtest.h>

#include <functional>

#include "support/installer_process.h"
#include "support/sample_fixture.h"
#include "support/temp_dir.h"
#include "test_locations.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

TEST(DeployScriptTest, ExitStatusTellsTheOutcome) {
  struct Case {
    const char* name;
    // Given the home; prepares it.
    std::function<void(const fs::path&)> prepare;
    int status;
    const char* firstWord;
    bool obeyFileModes = false;
  };
  const fs::path logs = "Library/Logs";
  const Case cases[] = {
      {"installed",
       [](const fs::path& home) { testing::writeSampleInstall(home / ".korvo/accounts/商家 1"); },
       0, "installed"},
      {"failed: no accounts root", [](const fs::path&) {}, 1, "failed"},
      {"cancelled: no account to choose",
       [](const fs::path& home) { fs::create_directories(home / ".korvo/accounts"); }, 2,
       "cancelled"},
      {"no result: the log folder is a file",
       [&](const fs::path& home) {
         testing::writeSampleInstall(home / ".korvo/accounts/商家 1");
         testing::writeFile(home / logs, "");
       },
       3, "no"},
      // An earlier success that cannot be replaced must not be read as this
      // run's outcome.
      {"no result: an earlier result that cannot be replaced",
       [&](const fs::path& home) {
         testing::writeSampleInstall(home / ".korvo/accounts/商家 1");
         testing::writeFile(home / logs / "VESK-KorvoVuvo-Installer.result.json",
                            "{\n  \"outcome\": \"installed\"\n}\n");
         fs::permissions(home / logs, fs::perms(0555));
       },
       3, "no", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.obeyFileModes) {
      if (std::string why = testing::fileModesCannotBeObeyed(); !why.empty()) {
        std::cout << "skipped: " << why << "\n";
        continue;
      }
    }
    testing::TempDir temp;
    fs::path home = temp / "home 家";
    c.prepare(home);
    testing::RunOptions options;
    options.arguments = {
        VESK_DEPLOY_SCRIPT,
        testing::bundledInstaller().parent_path().parent_path().parent_path().string()};
    options.obeyFileModes = c.obeyFileModes;
    options.timeout = std::chrono::seconds(120);
    testing::ProcessResult result =
        testing::runProgram("/bin/bash", temp.path(),
                            {{"PATH", "/usr/bin:/bin"},
                             {"HOME", "/nonexistent"},
                             {"VESK_INSTALLER_HOME", " " + home.string() + "\n"},
                             {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}},
                            options);
    EXPECT_EQ(result.exitStatus, c.status) << result.standardOutput << result.standardError;
    EXPECT_TRUE(result.standardOutput.starts_with(c.firstWord)) << result.standardOutput;
    EXPECT_EQ(result.standardError, "");
  }
}

}  // namespace
}  // namespace vesk
