/*
 * Dispatches one parsed command line to listing, pruning, recovery or restore, and turns any
 * exception into one line on standard error and in the log, returning kExitFailure.
 * describeCurrentException rethrows the exception in flight to choose its wording and lets
 * interruptions escape; describeFailure catches those and words them all alike. The changesStarted
 * flag, set through a reference by recover and restore, decides whether the log file is written at
 * the end, on failure as on success.
 */
#include "restore/restore_command.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "backup/backup_names.h"
#include "backup/run_journal.h"
#include "core/installer_error.h"
#include "core/interruption_check.h"
#include "core/log.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/platform_error.h"
#include "platform/unicode.h"
#include "restore/account_lock.h"
#include "restore/prune.h"
#include "restore/restore_error.h"
#include "restore/restore_run.h"
#include "restore/rollback.h"
#include "source/accounts.h"
#include "source/package_location.h"

namespace vesk::restore {
namespace {

// The exception in flight as the one line the tool prints.
std::string describeCurrentException() {
  // Only valid inside a catch handler: the bare throw rethrows the exception being handled so it
  // can be sorted by type.
  try {
    throw;
  } catch (const core::InstallerError& error) {
    // The interruption's own text speaks of an install.
    if (error.code() == core::interruptedError().code()) throw;
    // Other installer errors keep their code, as "error <code>: <message>".
    return "error " + std::to_string(error.code()) + ": " + error.message();
  } catch (const platform::PlatformError& error) {
    // An interrupted platform call is treated like the installer's interruption and left to
    // describeFailure.
    if (error.code() == std::errc::interrupted) throw;
    return error.what();
  } catch (const std::exception& error) {
    // Worded by a library, and it may quote a name.
    return platform::visibleForm(error.what());
  } catch (...) {
    return "unknown error";
  }
}

std::string describeFailure() {
  try {
    return describeCurrentException();
  } catch (...) {
    // Reached only through the two rethrows above, so every interruption gets this wording with
    // the signal's name.
    return "interrupted by " + core::interruptingSignalName() +
           " between two items; run the same command again to finish";
  }
}

int listCommand(const core::ProcessValues& values, const CommandLine& line,
                const Streams& streams) {
  std::vector<ListedBackup> listed;
  for (const BackupEntry& entry : listBackups(backup::backupRootFor(values.home), line.account)) {
    listed.push_back(describeBackup(entry));
  }
  printBackupList(listed, line.json, streams.out);
  return kExitSuccess;
}

int recoverCommand(const core::ProcessValues& values, const CommandLine& line,
                   const Streams& streams, bool& changesStarted) {
  source::checkAccountID(*line.account);
  const std::filesystem::path account = source::accountsRoot(values.home) / *line.account;
  if (!platform::directoryExists(account)) {
    throw RestoreError("no account directory " + platform::visibleForm(account.string()));
  }
  platform::ExclusiveLock lock = lockAccount(account, *line.account);
  // Set before recovery starts, so the log is written even when recoverUnfinishedRun then throws.
  changesStarted = platform::entryExists(
      backup::runMarkerPath(backup::backupRootFor(values.home), *line.account));
  std::optional<std::filesystem::path> recovered =
      recoverUnfinishedRun(account, backup::backupRootFor(values.home), *line.account);
  if (line.json) {
    nlohmann::json outcome = {
        {"account_id", *line.account},
        {"recovered", recovered.has_value()},
        {"backup", recovered ? nlohmann::json(recovered->filename().string()) : nullptr}};
    streams.out << outcome.dump(2) << "\n";
  } else if (recovered) {
    streams.out << "Put account " << platform::visibleForm(*line.account)
                << " back as it was before the unfinished run, from backup "
                << platform::visibleForm(recovered->filename().string()) << "\n";
  } else {
    streams.out << "Account " << platform::visibleForm(*line.account)
                << " has no unfinished run: nothing to do\n";
  }
  return kExitSuccess;
}

}  // namespace

int runCommand(const core::ProcessValues& values, const CommandLine& line, const Streams& streams) {
  bool changesStarted = false;
  int status = kExitFailure;
  try {
    // line.command, line.account and line.keep are dereferenced unchecked, so a checked command
    // line must carry whichever of them its command uses.
    switch (*line.command) {
      case Command::list:
        status = listCommand(values, line, streams);
        break;
      case Command::prune:
        printPruneReport(pruneBackups(values.home, *line.account, *line.keep, line.dryRun),
                         line.json, streams.out);
        status = kExitSuccess;
        break;
      case Command::recover:
        status = recoverCommand(values, line, streams, changesStarted);
        break;
      case Command::restore: {
        RestoreRequest request{*line.account,
                               {line.latest, line.backupName.value_or("")},
                               line.dryRun,
                               line.yes,
                               line.json};
        status = runRestore(values, source::appResourcePackageURL(values), request, streams,
                            changesStarted);
        break;
      }
    }
  } catch (...) {
    // Called inside the handler, where the caught exception is still in flight for
    // describeCurrentException to rethrow.
    std::string message = describeFailure();
    core::log("ERROR: " + message);
    streams.err << "vesk-restore: " << message << "\n";
    status = kExitFailure;
  }
  // Placed after the catch, so a restore that failed after starting its changes logs its error
  // line too.
  if (changesStarted) core::writeLog(values.logPath);
  return status;
}

}  // namespace vesk::restore
