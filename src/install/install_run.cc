#include "install/install_run.h"

#include "backup/legacy_workspace.h"
#include "backup/metadata_snapshot.h"
#include "backup/owned_links.h"
#include "backup/run_journal.h"
#include "backup/whitelist_backup.h"
#include "core/alerts.h"
#include "core/installer_error.h"
#include "core/interruption_check.h"
#include "core/log.h"
#include "core/progress_meter.h"
#include "deploy/agent_projects.h"
#include "deploy/package_check.h"
#include "deploy/package_copy.h"
#include "install/install_report.h"
#include "platform/clock.h"
#include "platform/durability.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/sha256.h"
#include "platform/unicode.h"
#include "restore/changed_paths.h"
#include "restore/rollback.h"
#include "source/account_owner.h"
#include "source/accounts.h"
#include "source/manifest.h"
#include "source/package_location.h"
#include "source/target_application.h"
#include "verify/install_verification.h"
#include "verify/package_verification.h"

namespace vesk::install {
namespace {

bool confirmed(const core::ProcessValues& values, const std::string& accountID) {
  platform::Alert alert;
  alert.title = values.packageName;
  alert.message = confirmationMessage(accountID);
  alert.buttons = {"开始安装", "取消"};
  return core::showAlert(values, alert).response == platform::kFirstButtonResponse;
}

// What identifies the package in the result file: its stated version and
// the digest of the manifest it was installed from.
void recordPackage(RunRecord& record, const std::filesystem::path& packageRoot,
                   const source::Manifest& manifest) {
  auto version = manifest.find("version");
  if (version != manifest.end() && version->is_string()) {
    record.packageVersion = version->get<std::string>();
  }
  record.manifestSHA256 = platform::sha256HexOfFile(packageRoot / "manifest.json");
}

// Puts the run on record just before its first change: a run that dies
// from here on leaves a log whose last entry says it was changing the
// account and a result that says "running", never an earlier run's
// success. A run that cannot write its record changes nothing: it would
// leave no trace of what it did.
void recordChangesStarting(const core::ProcessValues& values, RunRecord& record,
                           const std::filesystem::path& target) {
  core::writeLogSoFar(values.logPath, "Run not finished: changing account " +
                                          platform::visibleForm(target.string()));
  RunRecord running = record;
  running.changesStarted = true;
  writeRunResult(values.logPath, running, RunOutcome::running);
  record.changesStarted = true;
}

// Everything putting the account back needs, on the disk before the
// first change: the backup's copies, its record of exactly which paths the
// run changes and which of them the account does not hold yet, and the
// mark that tells the next run on this account that this one has not
// ended.
void prepareRollback(const core::ProcessValues& values, const RunRecord& record,
                     const std::filesystem::path& target, const std::filesystem::path& backupRoot,
                     const std::string& accountID, const std::filesystem::path& backupURL,
                     const source::Manifest& manifest, const deploy::PackageListing& listing) {
  std::vector<restore::ChangedPath> changed = restore::changedPaths(values, manifest, listing);
  // The write probe is made and removed by the verification.
  std::filesystem::path probe = verify::runLogDirectory("") / std::string(verify::kWriteProbeName);
  changed.push_back(restore::changedPathsFromRecord({probe.generic_string()}).front());

  backup::BackupRunRecord journal;
  journal.kind = backup::BackupKind::install;
  journal.packageVersion = record.packageVersion;
  journal.manifestSHA256 = record.manifestSHA256;
  journal.createdAt = platform::preciseIso8601(std::chrono::system_clock::now());
  journal.outcome = backup::kOutcomeRunning;
  for (const restore::ChangedPath& change : changed) {
    journal.changed.push_back(change.path.relative());
  }
  journal.absentBefore = restore::absentPaths(target, changed);
  for (const char* folder : {"agents", "skills"}) {
    if (!platform::entryExists(target / folder)) journal.absentBefore.push_back(folder);
  }
  // The folders the agents and skills move into, made before the sync.
  platform::createDirectories(backupURL / "agents", platform::DirectoryAccess::ownerOnly);
  platform::createDirectories(backupURL / "skills", platform::DirectoryAccess::ownerOnly);
  backup::writeBackupRunRecord(backupURL, journal);
  platform::syncFileSystemsOf({backupRoot, target});
  backup::writeRunMarker(backupRoot, accountID, backupURL, true);
  platform::syncFileSystemsOf({backupRoot});
}

// After a failure from the first change on: the account goes back as it
// was, from this run's backup, before the failure is reported.
void rollBackAfterFailure(const core::ProcessValues& values, RunRecord& record,
                          const std::filesystem::path& target,
                          const std::filesystem::path& backupRoot, const std::string& accountID,
                          bool closedApplication) {
  core::log("Putting account " + platform::visibleForm(target.string()) + " back from backup " +
            platform::visibleForm(record.backup->string()));
  try {
    restore::AppliedRestore applied = restore::rollBackRun(target, *record.backup);
    backup::removeRunMarker(backupRoot, accountID);
    platform::syncFileSystemsOf({backupRoot});
    record.rolledBack = true;
    core::log("Rolled back: account " + platform::visibleForm(target.string()) + " is as it was before the run (" +
              std::to_string(applied.putBack.size()) + " put back, " +
              std::to_string(applied.removed.size()) + " removed)");
  } catch (const std::exception& error) {
    record.rolledBack = false;
    core::log("Rollback not finished: " + platform::visibleForm(error.what()));
  }
  // Put back or not, the merchant needs the application they had open.
  if (closedApplication) reopenUnlessToldNot(values, record.application);
}

}  // namespace

std::string confirmationMessage(const std::string& accountID) {
  return "将把 9 个 VESK 智能体、36 个技能、runtime-tools 脚本运行层、LLM-Wiki 工作区、"
         "Harness 运行框架和商家使用手册安装/更新到 Korvo Vuvo 账号：" +
         platform::visibleForm(accountID) +
         "。\n\n安装器只备份即将覆盖的 VESK 路径；你已有的非 VESK Agent、Skill、插件、账号配置、"
         "会话和业务数据会保留在原位置，只写入 metadata snapshot。"
         "安装期间会关闭并重新打开 Korvo Vuvo。";
}

RunOutcome runInstall(const core::ProcessValues& values, RunRecord& record) {
  if (values.unresolvedHome) {
    throw core::InstallerError(21, "VESK_INSTALLER_HOME 是相对路径，但无法读取当前目录：" +
                                       platform::visibleForm(*values.unresolvedHome));
  }
  std::filesystem::path packageRoot = source::appResourcePackageURL(values);
  source::Manifest manifest = source::loadManifest(packageRoot);
  recordPackage(record, packageRoot, manifest);
  source::checkManifestDirectoryNames(manifest);

  std::vector<std::string> accounts = source::accountDirectories(values);
  std::optional<std::string> accountID = source::chooseAccount(values, accounts);
  if (!accountID) {
    core::log("User cancelled account selection");
    return RunOutcome::cancelled;
  }
  // Checked before the id is shown or logged anywhere: an unsafe one would
  // reach the log raw through the confirmation and the result file.
  source::checkAccountID(*accountID);
  // The home, the id and the agents' names are written into every
  // profile, where none may hold what a profile cannot: found now, before
  // anything changed.
  deploy::checkProfileValues(values.home, *accountID, manifest);
  record.accountID = *accountID;
  if (!confirmed(values, *accountID)) {
    core::log("User cancelled install");
    return RunOutcome::cancelled;
  }

  std::filesystem::path target = source::accountsRoot(values.home) / *accountID;
  if (!platform::directoryExists(target)) {
    throw core::InstallerError(6, "账号目录不存在：" + platform::visibleForm(target.string()));
  }
  source::checkAccountOwner(target);
  // A second installer for the same account would interleave its removals
  // and copies with ours and back up our half-written state. The lock is on
  // the account directory itself, so every name of it shares one lock, and
  // it lives until the run returns, or the process dies.
  std::optional<platform::ExclusiveLock> accountLock = platform::tryLockDirectory(target);
  if (!accountLock) {
    throw core::InstallerError(13,
                               "另一个安装器正在安装此账号：" + platform::visibleForm(*accountID));
  }
  std::filesystem::path backupRoot = backupRootFor(values.home);
  // A run on this account that died half-way is undone first, so that this
  // one backs up and changes the account as it really was.
  restore::recoverUnfinishedRun(target, backupRoot, *accountID);
  backup::checkOwnedLinks(values, target, backupRoot, manifest);

  // From here to the summary the run takes a while (a large manual on a
  // slow disk, minutes): a person sees what it is doing, or would take it
  // for stuck. Gone on every way out of the run.
  core::ProgressMeter progress(values);

  // The whole package is checked before the application is asked to quit
  // and before the first change: a package that cannot be installed
  // completely must not cost the merchant their agents half-way. The copy
  // installs exactly this listing.
  progress.begin(core::ProgressStep::checkingPackage);
  deploy::CheckProgress checking;
  checking.listed = [&](const deploy::PackageTotals& totals) {
    progress.measure(totals.files, totals.bytes);
  };
  checking.checked = progress.advancer();
  const deploy::CheckedPackage package =
      deploy::checkPackage(values, packageRoot, manifest, checking);
  // What the verification after the install would find missing, found
  // now, while the account is still untouched.
  verify::verifyPackageContents(values, target, manifest, package.listing);

  // A headless run must not disturb whoever is using the application.
  bool closedApplication = false;
  if (!values.headlessMode) {
    progress.begin(core::ProgressStep::closingApplication);
    record.application = source::terminateKorvoIfRunning(values.targetApplication);
    closedApplication = record.application.wasRunning;
  }

  std::string stamp = backup::stampForNewBackup(backupRoot, *accountID);
  // On record only once the lock is held: an installer turned away by it
  // has changed nothing, and its result must say so.
  core::stopIfInterrupted();
  recordChangesStarting(values, record, target);

  progress.begin(core::ProgressStep::backingUp);
  // Measured only for a display: a headless run does not walk the account
  // twice.
  if (progress.watched()) {
    platform::ItemSize backupSize = backup::backupSize(values, target, manifest);
    progress.measure(backupSize.files, backupSize.bytes);
  }
  // Marked before the backup is begun: a run that dies while it copies
  // leaves a partial backup, which the next run removes.
  backup::writeRunMarker(backupRoot, *accountID,
                         backupRoot / backup::backupDirectoryName(*accountID, stamp), false);
  backup::BackupResult backupResult = backup::copyOwnedPaths(
      values, target, backupRoot, manifest, *accountID, stamp, progress.advancer());
  record.backup = backupResult.backupURL;
  core::log("VESK whitelist backup: " + platform::visibleForm(backupResult.backupURL.string()));
  core::stopIfInterrupted();
  prepareRollback(values, record, target, backupRoot, *accountID, backupResult.backupURL, manifest,
                  package.listing);

  InstallOutcome outcome{*accountID, target, std::move(backupResult), {}, 0, {}, {}};
  try {
    core::stopIfInterrupted();
    platform::createDirectories(target / "agents");
    platform::createDirectories(target / "skills");
    backup::moveIntoBackup(values, target, outcome.backup.backupURL, manifest);
    // Only now does the backup hold everything: its snapshot says so.
    outcome.backup.snapshotURL =
        backup::writeMetadataSnapshot(target, backupRoot, manifest, *accountID, stamp);
    core::log("Non-VESK snapshot: " + platform::visibleForm(outcome.backup.snapshotURL.string()));

    core::stopIfInterrupted();
    progress.begin(core::ProgressStep::installing, package.totals.files, package.totals.bytes);
    // What the cleanup and the copy take away moves into the backup, in
    // the place of the copy made of it: the backup keeps the item itself.
    const backup::PutAside putAside = backup::putAsideInto(outcome.backup.backupURL);
    outcome.legacyRemoved = backup::cleanLegacyWorkspace(values, target, putAside);
    outcome.filesCopied =
        deploy::copyPackage(package.listing, target, *accountID, progress.advancer(), putAside);
    outcome.agentProjects = deploy::generateAgentProjects(target, manifest);
    core::stopIfInterrupted();
    progress.begin(core::ProgressStep::verifying);
    outcome.verified = verify::verifyInstall(target, manifest);
    record.reportPath = installReportPath(target);
    writeInstallReport(outcome);
    // The installed files are on the disk before the run stops counting
    // as unfinished: a power loss after that must not find them empty.
    platform::syncFileSystemsOf({target, backupRoot});
    backup::setBackupRunOutcome(outcome.backup.backupURL, "installed");
    backup::removeRunMarker(backupRoot, *accountID);
    platform::syncFileSystemsOf({backupRoot});
  } catch (...) {
    progress.close();
    rollBackAfterFailure(values, record, target, backupRoot, *accountID, closedApplication);
    throw;
  }
  progress.close();
  record.summary = announceInstall(values, outcome, record.application);
  return RunOutcome::installed;
}

}  // namespace vesk::install
