#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/process_values.h"

namespace vesk::deploy {

// The per-account placeholders of agent profiles.
inline constexpr std::string_view kAccountPlaceholder = "__KORVO_ACCOUNT_ID__";
inline constexpr std::string_view kAgentDirectoryPlaceholder = "__KORVO_AGENT_DIR__";

// `text` with every account placeholder replaced by `accountID`, then every
// agent-directory placeholder of the result replaced by `agentDirectory`.
// Both are literal replacements; the values are inserted escaped for a JSON
// string (platform::jsonStringContent), so a profile that parsed before
// still parses after, and values without quotes, backslashes or control
// characters are inserted as they are. Text that is not valid UTF-8 is
// returned unchanged.
std::string renderProfile(std::string_view text, std::string_view accountID,
                          std::string_view agentDirectory);

// Installs the package at `packageURL` into the account at `targetURL` and
// returns the number of files written.
//
// Every visible regular file of the package that the install filter accepts
// is written to the same relative path in the account, replacing whatever
// stands there (a directory there goes with everything in it); parent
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
// Throws PlatformError at the first failure; files written before it stay.
std::int64_t copyPackage(const core::ProcessValues& values, const std::filesystem::path& packageURL,
                         const std::filesystem::path& targetURL, const std::string& accountID);

}  // namespace vesk::deploy
