#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backup/whitelist_backup.h"
#include "core/process_values.h"

namespace vesk::backup {

// The merchant workspace's folder inside the account's "workspaces", where
// the legacy entries stand.
inline constexpr std::string_view kMerchantWorkspace = "Zarnet商家AI交付包";

// Removes each of `values.legacyWorkspacePaths` that exists (links followed:
// a link to a missing target is left alone) in the account's merchant
// workspace, <targetURL>/workspaces/Zarnet商家AI交付包, whatever kind of item
// it is; a link is removed, never its target. Nothing else there is read or
// touched. When the merchant workspace is itself a link, nothing is removed
// through it and the result is empty. Returns "workspaces/Zarnet商家AI交付包/<name>" for each entry
// removed, in table order. Throws PlatformError on the first failed removal.
// With `putAside` given, each entry leaves the account through it instead of
// being removed.
std::vector<std::string> cleanLegacyWorkspace(const core::ProcessValues& values,
                                              const std::filesystem::path& targetURL,
                                              const PutAside& putAside = {});

}  // namespace vesk::backup
