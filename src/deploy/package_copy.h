#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "backup/whitelist_backup.h"
#include "core/process_values.h"
#include "deploy/package_contents.h"
#include "platform/progress.h"
#include "source/manifest.h"

namespace vesk::deploy {

// The per-account placeholders of agent profiles.
inline constexpr std::string_view kAccountPlaceholder = "__KORVO_ACCOUNT_ID__";
inline constexpr std::string_view kAgentDirectoryPlaceholder = "__KORVO_AGENT_DIR__";

// True for an agent's profile, which the copy renders: a package-relative
// path below agents/ whose file name is profile.jsonc.
bool isAgentProfile(std::string_view relativePath);

// `text` with every account placeholder replaced by `accountID`, then every
// agent-directory placeholder of the result replaced by `agentDirectory`.
// Both are literal replacements; the values are inserted escaped for a JSON
// string (platform::jsonStringContent), so a profile that parsed before
// still parses after, and values without quotes, backslashes or control
// characters are inserted as they are. Text that is not valid UTF-8 is
// returned unchanged.
std::string renderProfile(std::string_view text, std::string_view accountID,
                          std::string_view agentDirectory);

// Throws, before anything changed, for a value that a rendered profile
// cannot hold: InstallerError 22 for a home directory whose path is not
// UTF-8 (profiles are UTF-8 text, and an agent directory they name would
// lead nowhere) or holds a placeholder; InstallerError 11 for an account id,
// and 12 for an agent target of `manifest`, that holds a placeholder (the
// profile would still read as unrendered).
void checkProfileValues(const std::filesystem::path& home, const std::string& accountID,
                        const source::Manifest& manifest);

// Installs the listed package (listInstallableEntries) into the account at
// `targetURL` and returns the number of files written.
//
// Every regular file of the listing is written to the same relative path in
// the account, replacing whatever stands there (a directory there goes with
// everything in it); parent
// directories are created as needed. Symbolic links are never installed.
// Nothing is ever written or removed through a link in the account below an
// owned top-level path (an agent's or skill's directory, an owned folder):
// where a directory is needed such a link is removed, leaving what it
// pointed to alone, and a real directory takes its place. An owned
// top-level path that is itself a link is followed.
// Each file is written atomically with the default mode of a new file; the
// three install scripts at the package root are then made executable (0755).
// A profile (agents/.../profile.jsonc) is rendered for `accountID` with the
// agent directory <targetURL>/agents/<agent name>; every other file is
// streamed, never held in memory as a whole.
//
// `copied` (when given) hears each file once it is written, and its bytes:
// a streamed file's as they are copied, a profile's (its size in the
// package) with the file.
//
// What stands where a file goes (a file, a link, a directory) leaves
// through `putAside` when given, else is removed.
//
// Throws PlatformError at the first failure, and InstallerError 20 when an
// interruption was noted before the next file; files written before stay.
std::int64_t copyPackage(const PackageListing& package, const std::filesystem::path& targetURL,
                         const std::string& accountID, const platform::Advance& copied = {},
                         const backup::PutAside& putAside = {});

// Lists the package at `packageURL` (throwing as listInstallableEntries
// does), then copies it as above.
std::int64_t copyPackage(const core::ProcessValues& values, const std::filesystem::path& packageURL,
                         const std::filesystem::path& targetURL, const std::string& accountID);

}  // namespace vesk::deploy
