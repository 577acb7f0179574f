#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>

namespace vesk::install {

// How a run ended, or that it is still changing the account.
enum class RunOutcome { running, installed, cancelled, failed };

// What a run has learnt about itself so far, filled in as it goes, for the
// result file that fleet tools read. Every run ends with one.
struct RunRecord {
  std::string startedAt;                            // UTC ISO 8601
  std::optional<std::string> accountID;             // once chosen
  std::optional<std::string> packageVersion;        // the manifest's "version", when a string
  std::optional<std::string> manifestSHA256;        // of manifest.json's bytes, once loaded
  std::optional<std::filesystem::path> reportPath;  // where the install report goes
  bool changesStarted = false;                      // the account may differ from before
  std::optional<std::filesystem::path> backup;      // this run's backup, once made
  // Whether a run that failed after its first change put the account back
  // as it was; none when it had nothing to put back.
  std::optional<bool> rolledBack;
};

// The error a failed run ended with: the installer's code (none for an
// error of the system) and the description the log and the alert show.
struct RunFailure {
  std::optional<int> code;
  std::string message;
  // The system's reason, for an error of the system.
  std::optional<std::error_code> reason;
};

// "VESK-KorvoVuvo-Installer.result.json" beside the log file.
std::filesystem::path runResultPath(const std::filesystem::path& logPath);

// The result file's content. Every key is always present, null where it
// does not apply: "outcome" ("running", "installed", "cancelled",
// "failed"), "account_id", "changes_started", "started_at", "ended_at"
// (null while running), "error_code" and "error_message" (a failed run;
// the code is null for an error of the system), "report" (an installed
// run), "backup" (this run's backup, once made), "rolled_back" (true or
// false for a run that failed after its first change), "package_version", "manifest_sha256" and
// "log" (the log's path).
nlohmann::json runResult(const RunRecord& record, RunOutcome outcome,
                         const std::optional<RunFailure>& failure,
                         const std::optional<std::string>& endedAt,
                         const std::filesystem::path& logPath);

// Writes runResult, pretty-printed with sorted keys, to the result file beside
// `logPath`, atomically (core::writeRecordFile); the end time is now unless
// the run is still running. Throws PlatformError.
void writeRunResult(const std::filesystem::path& logPath, const RunRecord& record,
                    RunOutcome outcome, const std::optional<RunFailure>& failure = std::nullopt);

}  // namespace vesk::install
