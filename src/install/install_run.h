#pragma once

#include <filesystem>
#include <string>

#include "core/process_values.h"
#include "platform/clock.h"

namespace vesk::install {

// One installation of the package into one account, every stage strictly
// after the previous one. Returns normally when the install completed or the
// user cancelled (one log line says which); throws the first error of any
// stage unchanged. Until the backup root is created nothing on disk changes.
void runInstall(const core::ProcessValues& values);

// The confirmation alert's message for `accountID`.
std::string confirmationMessage(const std::string& accountID);

// The run's stamp: the localized date and time with "/" turned into "-",
// ":" dropped and " " turned into "-".
std::string stampFrom(const std::string& localizedDateTime);

// <home>/.korvo/vesk-install-backups
std::filesystem::path backupRootFor(const std::filesystem::path& home);

}  // namespace vesk::install
