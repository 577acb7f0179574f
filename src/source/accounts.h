#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/installer_error.h"
#include "core/process_values.h"

namespace vesk::source {

// <home>/.korvo/accounts
std::filesystem::path accountsRoot(const std::filesystem::path& home);

// The names of the directories in the accounts root (hidden ones included,
// links to directories not), sorted by code point. Throws InstallerError 2
// when the accounts root is missing or not a directory, PlatformError when
// it cannot be listed.
std::vector<std::string> accountDirectories(const core::ProcessValues& values);

// The account to install into: VESK_INSTALLER_ACCOUNT when it is not blank
// (trimmed), else the only account, else the one the user types into the
// account dialog (pre-filled with the first account). None when the user
// declines or confirms a blank field. Throws InstallerError 2, with no
// dialog, when there is no account to choose from and none is named in the
// environment: nobody has logged in yet, which is not a cancellation.
std::optional<std::string> chooseAccount(const core::ProcessValues& values,
                                         const std::vector<std::string>& accounts);

// Throws InstallerError 11 for an account id that would lead outside the
// accounts root (".", "..", or one holding "/"), or that is unsafe to write
// into the log, the alerts and JSON: one holding a control character (C0,
// DEL, C1 or a bidirectional control, see platform::holdsControlCharacters)
// or bytes that are not UTF-8.
void checkAccountID(const std::string& accountID);

// Error 11 for `accountID`, shown in platform::visibleForm (on one line, with
// what does not print written as escapes).
core::InstallerError invalidAccountID(const std::string& accountID);

}  // namespace vesk::source
