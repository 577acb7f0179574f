#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::restore {

enum class Command { list, restore, prune, recover };

// One command line of vesk-restore, checked: only what the command takes,
// everything it needs, values where options need them.
struct CommandLine {
  // None with `help` alone: the tool's own help.
  std::optional<Command> command;
  bool help = false;
  std::optional<std::string> home;
  std::optional<std::string> account;
  bool latest = false;
  std::optional<std::string> backupName;
  bool dryRun = false;
  bool yes = false;
  bool json = false;
  std::optional<std::int64_t> keep;
};

// Reads the arguments after the program's name: a command ("list",
// "restore", "prune", "recover", or "help" with an optional command) and its options,
// each as "--name value" or "--name=value". "--help" or "-h" anywhere asks
// for help and nothing else is checked. Throws UsageError naming what is
// wrong: an unknown command or option, an option given twice or one the
// command does not take, a missing value or required option, "--latest"
// together with "--backup" (or neither), a "--keep" that is not a whole
// number from 0 up, or an argument left over.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The help text for `command`, or for the tool as a whole; it ends with a
// line feed.
std::string helpText(std::optional<Command> command);

}  // namespace vesk::restore
