#include "restore/restore_command.h"

#include <exception>

#include "backup/backup_names.h"
#include "core/installer_error.h"
#include "core/interruption_check.h"
#include "core/log.h"
#include "platform/platform_error.h"
#include "platform/unicode.h"
#include "restore/prune.h"
#include "restore/restore_error.h"
#include "restore/restore_run.h"
#include "source/package_location.h"

namespace vesk::restore {
namespace {

// The exception in flight as the one line the tool prints.
std::string describeCurrentException() {
  try {
    throw;
  } catch (const core::InstallerError& error) {
    // The interruption's own text speaks of an install.
    if (error.code() == core::interruptedError().code()) throw;
    return "error " + std::to_string(error.code()) + ": " + error.message();
  } catch (const platform::PlatformError& error) {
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

}  // namespace

int runCommand(const core::ProcessValues& values, const CommandLine& line, const Streams& streams) {
  bool changesStarted = false;
  int status = kExitFailure;
  try {
    switch (*line.command) {
      case Command::list:
        status = listCommand(values, line, streams);
        break;
      case Command::prune:
        printPruneReport(pruneBackups(values.home, *line.account, *line.keep, line.dryRun),
                         line.json, streams.out);
        status = kExitSuccess;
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
    std::string message = describeFailure();
    core::log("ERROR: " + message);
    streams.err << "vesk-restore: " << message << "\n";
    status = kExitFailure;
  }
  if (changesStarted) core::writeLog(values.logPath);
  return status;
}

}  // namespace vesk::restore
