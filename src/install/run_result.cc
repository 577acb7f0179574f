/*
 * Turns a RunRecord into the installer's result file. runResult maps the record, the outcome, an
 * optional failure and an end time onto a fixed set of keys, with JSON null wherever a value is
 * absent. writeRunResult sets the end time, except while the run is still running, and writes the
 * file beside the log, so every call replaces the previous result.
 */
#include "install/run_result.h"

#include "core/log.h"
#include "platform/clock.h"
#include "platform/json_file.h"

namespace vesk::install {
namespace {

const char* outcomeName(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::running:
      return "running";
    case RunOutcome::installed:
      return "installed";
    case RunOutcome::cancelled:
      return "cancelled";
    case RunOutcome::failed:
      return "failed";
  }
  // Reached only by a value that no case names, which then reads as "failed".
  return "failed";
}

// An empty optional becomes JSON null; otherwise the contained value is converted as it stands.
template <typename T>
nlohmann::json orNull(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

std::filesystem::path runResultPath(const std::filesystem::path& logPath) {
  return logPath.parent_path() / "VESK-KorvoVuvo-Installer.result.json";
}

nlohmann::json runResult(const RunRecord& record, RunOutcome outcome,
                         const std::optional<RunFailure>& failure,
                         const std::optional<std::string>& endedAt,
                         const std::filesystem::path& logPath) {
  // The error keys are filled only when the outcome is failed and a failure was passed. A
  // cancelled outcome that carries a failure still writes null for both.
  bool failed = outcome == RunOutcome::failed && failure;
  // "report" appears only when the run installed and reportPath was set.
  bool installed = outcome == RunOutcome::installed && record.reportPath;
  // "quit" is null unless the application was asked to quit, so a false value means it was asked
  // and did not quit.
  return {
      {"outcome", outcomeName(outcome)},
      {"account_id", orNull(record.accountID)},
      {"changes_started", record.changesStarted},
      {"backup", record.backup ? nlohmann::json(record.backup->string()) : nlohmann::json(nullptr)},
      {"rolled_back", orNull(record.rolledBack)},
      {"started_at", record.startedAt},
      {"ended_at", orNull(endedAt)},
      {"error_code", failed ? orNull(failure->code) : nlohmann::json(nullptr)},
      {"error_message", failed ? nlohmann::json(failure->message) : nlohmann::json(nullptr)},
      {"report", installed ? nlohmann::json(record.reportPath->string()) : nlohmann::json(nullptr)},
      {"package_version", orNull(record.packageVersion)},
      {"manifest_sha256", orNull(record.manifestSHA256)},
      {"log", logPath.string()},
      {"target_application",
       {{"was_running", record.application.wasRunning},
        {"asked_to_quit", record.application.askedToQuit},
        {"quit", record.application.askedToQuit ? nlohmann::json(record.application.quit)
                                                : nlohmann::json(nullptr)},
        {"reopened", record.application.reopened}}},
  };
}

void writeRunResult(const std::filesystem::path& logPath, const RunRecord& record,
                    RunOutcome outcome, const std::optional<RunFailure>& failure) {
  std::optional<std::string> endedAt;
  // A running result keeps "ended_at" null.
  if (outcome != RunOutcome::running) endedAt = platform::iso8601Now();
  core::writeRecordFile(runResultPath(logPath), platform::serializeJson(runResult(
                                                    record, outcome, failure, endedAt, logPath)));
}

}  // namespace vesk::install
