// Runs the real installer binary headless against a package written by the
// test, in a temporary home, and judges it by its files, its log and its
// silence.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <iostream>

#include "install/install_report.h"
#include "support/installer_process.h"
#include "support/sample_fixture.h"
#include "support/temp_dir.h"

namespace vesk::install {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

// Counts only regular files anywhere below root, skipping directories and other entries. The
// Sandbox constructor uses it to fix the sample's size before extra files are added, and
// files_copied must equal that count.
std::int64_t regularFilesBelow(const fs::path& root) {
  return std::count_if(fs::recursive_directory_iterator(root), fs::recursive_directory_iterator(),
                       [](const fs::directory_entry& entry) { return entry.is_regular_file(); });
}

// One isolated installer run: a temporary directory holding the package, a home and a copy of the
// installer binary, all of it owned by temp_. Construct it, optionally break package() in place,
// then call run() and inspect target(), log() and the report.
class Sandbox {
 public:
  // The default account id mixes non-ASCII text and a space, so every path built from it tests
  // that names reach the installer intact.
  explicit Sandbox(std::string account = "商家 shop") : account_(std::move(account)) {
    testing::writeSamplePackage(package_);
    // Counted before the two files below are written, so sampleFileCount excludes them; the first
    // test relies on this to prove they are skipped.
    sampleFileCount_ = regularFilesBelow(package_);
    // Files of the package that are never installed.
    writeFile(package_ / "reports" / "build.md", "not installed");
    writeFile(package_ / "开发笔记.md", "not installed");
    // The account directory exists before the run, so the installer works on an existing account.
    fs::create_directories(target());
    installer_ = testing::copyInstallerTo(temp_ / "bin");
  }

  const fs::path& package() const { return package_; }
  const fs::path& home() const { return home_; }
  // Built from home_ and account_ on each call, matching the home and account that run() passes
  // through the environment.
  fs::path target() const { return home_ / ".korvo" / "accounts" / account_; }
  std::int64_t sampleFileCount() const { return sampleFileCount_; }

  // Starts the copied installer with package_ and an environment that makes it headless, points
  // both its home variable and HOME at the sandbox home, selects the account and turns off
  // reopening the target application.
  testing::ProcessResult run() const {
    return testing::runProgram(installer_, package_,
                               {{"VESK_INSTALLER_HEADLESS", "1"},
                                {"VESK_INSTALLER_HOME", home_.string()},
                                {"HOME", home_.string()},
                                {"VESK_INSTALLER_ACCOUNT", account_},
                                {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}});
  }

  // Messages the installer logged under home_; tests take error lines and the final alert from
  // them.
  std::vector<std::string> log() const { return testing::logMessages(home_); }

 private:
  // Declared first because package_ and home_ are initialized from it, and members initialize in
  // declaration order.
  testing::TempDir temp_;
  std::string account_;
  fs::path package_ = temp_ / "package root";
  fs::path home_ = temp_ / "home 家";
  fs::path installer_;
  std::int64_t sampleFileCount_ = 0;
};

// Keeps only entries with the exact prefix "ERROR: ", in log order; an empty result means no error
// was logged.
std::vector<std::string> errorLines(const std::vector<std::string>& log) {
  std::vector<std::string> errors;
  for (const std::string& entry : log) {
    if (entry.starts_with("ERROR: ")) errors.push_back(entry);
  }
  return errors;
}

// A headless run reports through its log, so even a refused install must exit 0 with both streams
// empty; name labels failures inside a loop of cases.
void expectSilentSuccessfulExit(const testing::ProcessResult& result, const char* name = "") {
  EXPECT_EQ(result.exitStatus, 0) << name;
  EXPECT_EQ(result.standardOutput, "") << name;
  EXPECT_EQ(result.standardError, "") << name;
}

TEST(InstallEndToEnd, SamplePackageInstallsAndIsReported) {
  Sandbox sandbox;
  fs::path target = sandbox.target();
  // An agent directory the package does not own; the test's last checks expect this profile byte
  // for byte.
  writeFile(target / "agents" / "foreign" / "profile.jsonc", "{\"mine\": true}");

  testing::ProcessResult result = sandbox.run();

  expectSilentSuccessfulExit(result);
  std::vector<std::string> log = sandbox.log();
  // gtest evaluates the streamed message only when the check fails, which means the list is
  // non-empty, so front() never runs on an empty vector.
  EXPECT_TRUE(errorLines(log).empty()) << errorLines(log).front();
  nlohmann::json report = nlohmann::json::parse(readFile(installReportPath(target)));
  // Equal to the sample count only because the build report and notes file added by Sandbox are
  // not copied.
  EXPECT_EQ(report["files_copied"], sandbox.sampleFileCount());
  EXPECT_EQ(report["agent_projects_generated"],
            (std::vector<std::string>{"agents/alpha-agent/project", "agents/beta/project"}));
  EXPECT_EQ(report["agents"], 2);
  EXPECT_EQ(report["skills"], 3);
  EXPECT_EQ(report["account_id"], "商家 shop");
  EXPECT_EQ(report["target"], target.string());
  ASSERT_FALSE(log.empty());
  // The last log entry is the headless form of the completion alert; its expected text uses the
  // report's own backup path, so the test needs no timestamped name.
  EXPECT_EQ(log.back(), "HEADLESS_ALERT: 安装完成 - " +
                            summaryMessage({2, 3}, report["backup"].get<std::string>()));

  fs::path alpha = target / "agents" / "alpha-agent";
  // Rendered per account: the account id and the agent's absolute directory are filled in, and the
  // comment line is kept.
  EXPECT_EQ(readFile(alpha / "profile.jsonc"),
            "{\n  // rendered per account\n  \"account\": \"商家 shop\",\n  \"home\": \"" +
                alpha.string() + "\"\n}\n");
  EXPECT_EQ(readFile(alpha / "project" / "skills" / "skill-two" / "SKILL.md"), "# skill-two\n");
  // Mode bits masked with 07777 must be exactly 0755, so the installed script is executable and
  // has no extra bits.
  struct stat status {};
  ASSERT_EQ(::stat((target / "install-macos.command").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  EXPECT_FALSE(fs::exists(target / "reports"));
  EXPECT_FALSE(fs::exists(target / "开发笔记.md"));
  EXPECT_EQ(readFile(target / "agents" / "foreign" / "profile.jsonc"), "{\"mine\": true}");
  EXPECT_FALSE(
      fs::exists(target / "workspaces" / "Zarnet商家AI交付包" / "运行日志" / ".vesk-write-test"));
}

// Each case breaks a fresh package in one way, or changes only the account id, and expects exactly
// one ERROR line with its message, optionally followed by a rollback note, and no report.
TEST(InstallEndToEnd, BrokenPackagesEndWithTheRightError) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& package)> breakPackage;
    std::string message;
    // Only the last-but-one field pattern needs it: cases that omit it keep the sample account,
    // and the placeholder case overrides it.
    std::string account = "商家 shop";
  };
  const Case cases[] = {
      {"profile missing",
       [](const fs::path& p) { fs::remove(p / "agents" / "beta" / "profile.jsonc"); },
       "安装后缺少 Agent profile：beta"},
      {"agent-core without AGENTS.md",
       [](const fs::path& p) {
         fs::remove(p / "agents" / "alpha-agent" / "agent-core" / "AGENTS.md");
       },
       "Agent 缺少 agent-core，无法生成 project：alpha-agent"},
      // Refused before anything changes, rather than blamed on the package.
      {"placeholder brought in by the account id", [](const fs::path&) {},
       "账号 ID 无效：shop__KORVO_ACCOUNT_ID__", "shop__KORVO_ACCOUNT_ID__"},
      {"agent.json missing from agent-core",
       [](const fs::path& p) { fs::remove(p / "agents" / "beta" / "agent-core" / "agent.json"); },
       "Agent project 缺少核心文件：beta/agent.json"},
      {"bound skill the agent-core lacks",
       [](const fs::path& p) {
         // Binds alpha-agent to skill-zero, which the sample agent-core lacks, by overwriting the
         // binding file.
         writeFile(p / "bindings" / "agent-skill-map.json",
                   R"({"agents": {"alpha-agent": {"skills": ["skill-one", "skill-zero"]}}})");
       },
       "Agent project 缺少绑定 Skill：alpha-agent/skill-zero"},
      {"manifest skill the package lacks",
       [](const fs::path& p) {
         // Starts from the sample manifest text, appends a skill id with no matching directory and
         // overwrites manifest.json.
         nlohmann::json manifest = nlohmann::json::parse(testing::sampleManifestText());
         manifest["skills"].push_back({{"id", "skill-four"}});
         writeFile(p / "manifest.json", manifest.dump());
       },
       "安装后缺少 Skill：skill-four"},
      {"workspace file missing",
       [](const fs::path& p) {
         fs::remove(p / "workspaces" / "Zarnet商家AI交付包" / "skill-supplements" /
                    "skill-reference.md");
       },
       "安装后缺少 VESK 工作区或手册文件：workspaces/Zarnet商家AI交付包/skill-supplements/"
       "skill-reference.md"},
  };
  for (const Case& c : cases) {
    // A new sandbox per case, so a broken package or partial install never carries into the next
    // case.
    Sandbox sandbox(c.account);
    c.breakPackage(sandbox.package());

    testing::ProcessResult result = sandbox.run();

    expectSilentSuccessfulExit(result, c.name);
    // A package short of something is refused before any change; what only
    // the install can show (a placeholder the account id brings in) is
    // found after it, and the account is put back.
    std::vector<std::string> errors = errorLines(sandbox.log());
    ASSERT_EQ(errors.size(), 1u) << c.name;
    // The bare message for a refusal before any change, or the message followed by the rollback
    // note for a failure found during the install.
    EXPECT_TRUE(errors[0] == "ERROR: " + c.message ||
                errors[0].starts_with("ERROR: " + c.message +
                                      " (rolled back: the account is as it was before the run"))
        << errors[0];
    // Neither path writes a report, so a failed account never looks installed.
    EXPECT_FALSE(fs::exists(installReportPath(sandbox.target()))) << c.name;
  }
}

TEST(InstallEndToEnd, AccountIdWithQuotesAndBackslashesKeepsEveryProfileValid) {
  const std::string account = "商家\"引号\\反斜杠";
  Sandbox sandbox(account);

  testing::ProcessResult result = sandbox.run();

  expectSilentSuccessfulExit(result);
  EXPECT_TRUE(errorLines(sandbox.log()).empty()) << errorLines(sandbox.log()).front();
  for (const std::string& agent : testing::kSampleAgents) {
    fs::path directory = sandbox.target() / "agents" / agent;
    // Parsed without exceptions and with comments ignored, because profile.jsonc carries a comment
    // line; a failed parse yields a discarded value that the next assertion catches.
    nlohmann::json profile = nlohmann::json::parse(readFile(directory / "profile.jsonc"), nullptr,
                                                   /*allow_exceptions=*/false,
                                                   /*ignore_comments=*/true);
    ASSERT_FALSE(profile.is_discarded()) << agent;
    EXPECT_EQ(profile["account"], account) << agent;
    EXPECT_EQ(profile["home"], directory.string()) << agent;
  }
}

TEST(InstallEndToEnd, LargePackageFileIsCopiedWithoutHoldingItInMemory) {
  // 300 MiB, at least one and a half times either memory bound, so a copy that held the whole file
  // would exceed it.
  constexpr std::int64_t kFileSize = 300LL << 20;
  // Far below the file's size either way; AddressSanitizer's shadow memory
  // and quarantine add their own tens of MiB to the installer's footprint.
#if defined(__SANITIZE_ADDRESS__)
  constexpr std::int64_t kMemoryBound = 200LL << 20;
#else
  constexpr std::int64_t kMemoryBound = 100LL << 20;
#endif
  Sandbox sandbox;
  {
    // Real data rather than a hole, so every byte has to move.
    std::string chunk(1 << 20, '\0');
    // A 1 MiB chunk of repeating a..z; 300 MiB is a whole number of chunks, so the loop below
    // writes exactly kFileSize bytes.
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>('a' + i % 26);
    std::FILE* file = std::fopen((sandbox.package() / "manuals" / "培训 视频.bin").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    for (std::int64_t written = 0; written < kFileSize; written += chunk.size()) {
      ASSERT_EQ(std::fwrite(chunk.data(), 1, chunk.size(), file), chunk.size());
    }
    ASSERT_EQ(std::fclose(file), 0);
  }

  testing::ProcessResult result = sandbox.run();

  expectSilentSuccessfulExit(result);
  EXPECT_TRUE(errorLines(sandbox.log()).empty());
  EXPECT_EQ(fs::file_size(sandbox.target() / "manuals" / "培训 视频.bin"),
            static_cast<std::uintmax_t>(kFileSize));
  // Printed so the measured peak shows in test output even when the bound holds.
  std::cout << "installer peak RSS with a 300 MiB package file: " << result.peakResidentBytes / 1024
            << " KiB\n";
  // A positive value shows the peak was actually measured, so the upper bound below means
  // something.
  EXPECT_GT(result.peakResidentBytes, 0);
  EXPECT_LT(result.peakResidentBytes, kMemoryBound);
}

}  // namespace
}  // namespace vesk::install
