#pragma once

#include <string>

#include "core/installer_error.h"

namespace vesk::verify {

// The errors of an install that would be, or is, incomplete: one function
// each, so the check of the package before the first change and the
// verification after the install say the same thing in the same words.
core::InstallerError missingProfile(const std::string& agent);                               // 4
core::InstallerError missingSkill(const std::string& skill);                                 // 5
core::InstallerError missingRequiredFile(const std::string& relativePath);                   // 7
core::InstallerError unrenderedProfile(const std::string& agent);                            // 8
core::InstallerError missingCoreFile(const std::string& agent, const std::string& file);     // 9
core::InstallerError missingBoundSkill(const std::string& agent, const std::string& skill);  // 10

}  // namespace vesk::verify
