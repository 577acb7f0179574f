#include "restore/restore_run.h"

#include "backup/owned_links.h"
#include "backup/run_journal.h"
#include "core/alerts.h"
#include "core/log.h"
#include "core/progress_meter.h"
#include "deploy/package_contents.h"
#include "platform/clock.h"
#include "platform/durability.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/item_size.h"
#include "platform/unicode.h"
#include "restore/account_lock.h"
#include "restore/changed_paths.h"
#include "restore/restore_apply.h"
#include "restore/restore_error.h"
#include "restore/restore_plan.h"
#include "restore/rollback.h"
#include "restore/safety_backup.h"
#include "source/account_owner.h"
#include "source/accounts.h"
#include "source/manifest.h"
#include "source/target_application.h"

namespace vesk::restore {
namespace {

namespace fs = std::filesystem;

bool confirmed(const core::ProcessValues& values, const RestoreReport& report) {
  platform::Alert alert;
  alert.title = "vesk-restore";
  alert.message = "Put account " + platform::visibleForm(report.accountID) + " back as backup " +
                  platform::visibleForm(report.backup.name) +
                  " recorded it? Korvo Vuvo will be asked to quit, and what is changed is saved "
                  "in a new backup first.";
  alert.buttons = {"Restore", "Cancel"};
  return core::showAlert(values, alert).response == platform::kFirstButtonResponse;
}

// What the safety backup's record says of the restore: exactly which paths
// it changes and which of them the account does not hold now. On the disk,
// with the mark that says the restore has not ended, before its first
// change: a restore that dies is put back from its safety backup by the
// next run on the account.
void prepareRollback(const fs::path& account, const fs::path& backupRoot,
                     const std::string& accountID, const fs::path& safetyBackup,
                     const std::vector<ChangedPath>& changed) {
  backup::BackupRunRecord journal;
  journal.kind = backup::BackupKind::restore;
  journal.createdAt = platform::preciseIso8601(std::chrono::system_clock::now());
  journal.outcome = backup::kOutcomeRunning;
  for (const ChangedPath& change : changed) journal.changed.push_back(change.path.relative());
  journal.absentBefore = absentPaths(account, changed);
  backup::writeBackupRunRecord(safetyBackup, journal);
  platform::syncFileSystemsOf({backupRoot, account});
  backup::writeRunMarker(backupRoot, accountID, safetyBackup, true);
  platform::syncFileSystemsOf({backupRoot});
}

// What putting back copies: the restore's progress measures that, as the
// removals take next to no time.
platform::ItemSize copiedBy(const RestorePlan& plan) {
  platform::ItemSize size;
  for (const std::vector<PlannedStep>* steps : {&plan.steps, &plan.afterEmptying}) {
    for (const PlannedStep& step : *steps) {
      if (step.kind == StepKind::remove) continue;
      size.files += step.files;
      size.bytes += step.bytes;
    }
  }
  return size;
}

}  // namespace

int runRestore(const core::ProcessValues& values, const fs::path& packageRoot,
               const RestoreRequest& request, const Streams& streams, bool& changesStarted) {
  source::checkAccountID(request.accountID);
  const fs::path account = source::accountsRoot(values.home) / request.accountID;
  if (!platform::directoryExists(account)) {
    throw RestoreError("no account directory " + platform::visibleForm(account.string()));
  }
  source::checkAccountOwner(account);
  source::Manifest manifest = source::loadManifest(packageRoot);
  source::checkManifestDirectoryNames(manifest);
  const std::vector<ChangedPath> changed =
      changedPaths(values, manifest, deploy::listInstallableEntries(values, packageRoot));

  // No installer and no other restore may change the account while this
  // one reads it for its plan and changes it.
  platform::ExclusiveLock lock = lockAccount(account, request.accountID);
  const fs::path backupRoot = backup::backupRootFor(values.home);
  // An install or a restore on this account that died half-way is undone
  // first: the plan is made on the account as it really was.
  if (platform::entryExists(backup::runMarkerPath(backupRoot, request.accountID))) {
    changesStarted = true;
    recoverUnfinishedRun(account, backupRoot, request.accountID);
  }
  backup::checkOwnedLinks(values, account, backupRoot, manifest);

  std::vector<BackupEntry> backups = listBackups(backupRoot, request.accountID);
  RestoreReport report;
  report.accountID = request.accountID;
  report.backup = chooseBackup(backups, request.accountID, request.choice);
  report.plan = planRestore(account, report.backup, changed);
  if (!request.json) printRestorePlan(report, streams.out);
  if (request.dryRun) {
    printRestoreOutcome(report, request.json, streams.out);
    return kExitSuccess;
  }
  // The account already is as the backup recorded it: nothing to confirm
  // or to save. Only what a stopped restore may have left (temporaries,
  // the install's folders it had emptied) is cleared away.
  if (report.plan.steps.empty() && report.plan.afterEmptying.empty()) {
    report.applied = applyPlan(account, report.backup, report.plan, changed);
    report.outcome = RestoreReport::Outcome::restored;
    printRestoreOutcome(report, request.json, streams.out);
    return kExitSuccess;
  }
  if (!request.assumeYes && !confirmed(values, report)) {
    report.outcome = RestoreReport::Outcome::declined;
    printRestoreOutcome(report, request.json, streams.out);
    streams.err << "vesk-restore: not restored: not confirmed (answer on the terminal, or pass "
                   "--yes)\n";
    return kExitNotConfirmed;
  }

  // From here to the outcome the restore takes a while (a large manual on
  // a slow disk): a person at the terminal sees what it is doing. Gone on
  // every way out, before an error or the outcome is printed.
  core::ProgressMeter progress(values);
  progress.begin(core::ProgressStep::closingApplication);
  source::terminateKorvoIfRunning(values.targetApplication);
  progress.begin(core::ProgressStep::backingUp);
  core::log("Restore of account " + platform::visibleForm(account.string()) + " from backup " +
            platform::visibleForm(report.backup.path.string()));
  changesStarted = true;
  // A restore that dies from here on leaves a log that says so; one that
  // cannot write it changes nothing.
  core::writeLogSoFar(values.logPath, "Restore not finished: changing account " +
                                          platform::visibleForm(account.string()));

  // Sizing the backup costs a look at every item: only for a person
  // watching the progress.
  if (progress.watched()) {
    platform::ItemSize size = safetyBackupSize(account, changed);
    progress.measure(size.files, size.bytes);
  }
  report.safetyBackup =
      takeSafetyBackup(account, backupRoot, manifest, request.accountID, changed,
                       progress.advancer(), [&](const fs::path& safetyBackup) {
                         // A restore that dies while it copies leaves a
                         // partial backup, which the next run removes.
                         backup::writeRunMarker(backupRoot, request.accountID, safetyBackup, false);
                       });
  core::log("Restore safety backup: " + platform::visibleForm(report.safetyBackup->string()));
  prepareRollback(account, backupRoot, request.accountID, *report.safetyBackup, changed);
  // Planned again on the account as it stands now that the application was
  // asked to quit and the safety backup holds it: an application that saved
  // into the account while the person read the plan changes nothing the
  // restore must not, and loses nothing the safety backup does not hold.
  report.plan = planRestore(account, report.backup, changed);
  platform::ItemSize restoring = copiedBy(report.plan);
  progress.begin(core::ProgressStep::restoring, restoring.files, restoring.bytes);
  try {
    // What the restore replaces or removes moves into the safety backup the
    // moment it leaves the account: whatever the application saved into it
    // until then is kept there.
    report.applied = applyPlan(account, report.backup, report.plan, changed, progress.advancer(),
                               PutBackBy::copying, backup::putAsideInto(*report.safetyBackup));
    platform::syncFileSystemsOf({account, backupRoot});
    backup::setBackupRunOutcome(*report.safetyBackup, "restored");
    backup::removeRunMarker(backupRoot, request.accountID);
    platform::syncFileSystemsOf({backupRoot});
  } catch (...) {
    progress.close();
    // Put back as it was before this restore, from the safety backup, by
    // the code that puts back a failed install; where even that fails, the
    // mark stays and the next run on the account finishes it.
    core::log("Putting account " + account.string() + " back from backup " +
              report.safetyBackup->string());
    try {
      rollBackRun(account, *report.safetyBackup);
      backup::removeRunMarker(backupRoot, request.accountID);
      platform::syncFileSystemsOf({backupRoot});
      core::log("Rolled back: account " + account.string() + " is as it was before the restore");
    } catch (const std::exception& error) {
      core::log("Rollback not finished: " + std::string(error.what()));
    }
    throw;
  }
  progress.close();
  report.outcome = RestoreReport::Outcome::restored;
  core::log("Restored account " + platform::visibleForm(account.string()) + ": " +
            std::to_string(report.applied->putBack.size()) + " put back, " +
            std::to_string(report.applied->removed.size()) + " removed");
  printRestoreOutcome(report, request.json, streams.out);
  return kExitSuccess;
}

}  // namespace vesk::restore
