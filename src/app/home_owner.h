#pragma once

#include <filesystem>
#include <optional>

#include "core/installer_error.h"
#include "core/process_values.h"
#include "platform/identity.h"
#include "platform/process_info.h"
#include "platform/target_application.h"

namespace vesk::app {

// The user a root run acts as for `home`: the owner of its account tree.
// That is the home's owner, whose ".korvo" and ".korvo/accounts" (where
// they exist) must be theirs too; in root's own home, the owner of a
// ".korvo" there, whose "accounts" must be theirs. None when that is root,
// or when the process is not root. Throws InstallerError 22 when the home
// and the tree below it name different owners: root would work in folders
// another user controls.
std::optional<platform::FileOwner> accountTreeOwner(const std::filesystem::path& home);

// Deployment tools run installers as root. When the process runs as root
// and the account tree of `home` belongs to another user
// (accountTreeOwner), takes that user's identity for good (their groups,
// their group, their user id), so that every file the run creates is
// theirs and links they planted lead nowhere root alone could go. Does
// nothing otherwise. Throws InstallerError 22 as accountTreeOwner does, and
// 15 when the identity cannot be taken; nothing under the home has been
// read or written then.
void takeHomeOwnersIdentity(const std::filesystem::path& home);

// What the application re-opened after the run gets as its environment:
// `environment` itself, except after a root run that takes another user's
// identity for `home`: then HOME names the home (their own home from the
// user database, when theirs is only the tree in root's home; the
// application also starts there) and USER and LOGNAME name that user (none
// for a user the user database does not know), never root.
platform::Environment applicationEnvironment(const platform::Environment& environment,
                                             const std::filesystem::path& home);

// Where a run for `home` keeps its log `logPath` (a path below the home):
// there, unless a root run takes the identity of a user whose tree stands
// in root's home, where that user cannot write; then below that user's own
// home from the user database, at the same relative path.
std::filesystem::path logPathFor(const std::filesystem::path& home,
                                 const std::filesystem::path& logPath);

// Which desktop files may name the application: any when the process runs
// as the home's owner, else only those in folders of root or of the
// identity the run has (another user's environment must not choose what
// runs, or what is asked to quit).
platform::DesktopFileTrust desktopFileTrust(const std::filesystem::path& home);

// Where this run's log may be written: the home's log file, unless the
// process is still root in another user's home (their identity could not be
// taken), where the file would be root's. Then the log goes to root's own
// home, or nowhere when that is the same home.
std::optional<std::filesystem::path> writableLogPath(const core::ProcessValues& values);

// The error of a run whose home directory does not exist (code 22): it is
// refused with nothing written, so nothing is created under that path.
core::InstallerError homeMissingError(const std::filesystem::path& home);

}  // namespace vesk::app
