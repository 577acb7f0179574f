#pragma once

#include <filesystem>
#include <string>

#include "core/process_values.h"
#include "restore/backup_catalog.h"
#include "restore/restore_output.h"

namespace vesk::restore {

struct RestoreRequest {
  std::string accountID;
  BackupChoice choice;
  bool dryRun = false;
  bool assumeYes = false;
  bool json = false;
};

// Restores one account of `values.home` from one of its backups, undoing
// what an install of the package at `packageRoot` changes (changedPaths,
// planRestore), and returns the exit status: kExitSuccess, or
// kExitNotConfirmed when the person at the terminal did not confirm.
//
// In order: checks the account id and that its directory exists, reads the
// package, takes the account's lock (the installer's), checks the owned
// paths' links as the installer does, chooses the backup and plans. The
// plan goes to `streams.out` (with --json only at the end); a dry run ends
// there, having changed nothing. Otherwise, unless `assumeYes`, the person
// confirms through values.presentAlert. Then: the target application is
// asked to quit, safety backups of earlier restores of the account that
// died before finishing theirs are removed, the log so far is written with
// a closing note that the account is being changed (`changesStarted` is set
// just before), the safety backup is taken, and the plan, made again on the
// account as it now stands, is carried out.
//
// Throws RestoreError, InstallerError (11 account id, 12 manifest names,
// 14 owned links, 16 package, 20 interrupted) or PlatformError; what was
// done before stays, and the same request run again finishes it.
int runRestore(const core::ProcessValues& values, const std::filesystem::path& packageRoot,
               const RestoreRequest& request, const Streams& streams, bool& changesStarted);

}  // namespace vesk::restore
