#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/installer_process.h"

namespace vesk::testing {

// <home>/.korvo/accounts/<account>
std::filesystem::path accountDirectory(const std::filesystem::path& home,
                                       const std::string& account);

// Runs the bundled installer headless into `account` under `home`, with
// `extra` added to its environment.
ProcessResult installHeadless(const std::filesystem::path& home, const std::string& account,
                              const std::map<std::string, std::string>& extra = {});

// Runs the bundled restore tool with `arguments` and "--home <home>", with
// `extra` as its environment besides HOME.
ProcessResult runRestoreTool(const std::filesystem::path& home, std::vector<std::string> arguments,
                             const std::map<std::string, std::string>& extra = {});

// Fills `account` under `home` with the merchant's own agents, skills,
// sessions, settings and workspace, installs the bundled package over them,
// then changes the result into what an older package would have left:
// files that differ (one with its own mode, time and tag attribute, a link
// in an agent), an agent, a skill, a root file and a workspace folder it
// did not have, legacy workspace entries, a link where the package now puts
// a file, the merchant's folder where it puts a file, and a link to the
// merchant's own folder where it puts a folder. The install report goes
// too. Fails the test when the install fails.
void prepareAccountWithAnOlderInstall(const std::filesystem::path& home,
                                      const std::string& account);

// What the merchant does after an install: edits their own agent and a
// workspace file of theirs, adds a workspace file and a note in a folder the
// install made, edits an installed manual, saves a file into an installed
// agent.
void workAfterInstall(const std::filesystem::path& home, const std::string& account);

}  // namespace vesk::testing
