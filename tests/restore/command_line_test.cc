// The restore tool's command line: what each command takes and needs.

#include "restore/command_line.h"

#include <gtest/gtest.h>

#include "restore/restore_error.h"

namespace vesk::restore {
namespace {

// The parsed line in one comparable text.
std::string describe(const CommandLine& line) {
  // Builds one comparable string whose first word is the command, or "tool" when none was parsed;
  // any command other than list or restore is shown as "prune".
  std::string text = !line.command                       ? "tool"
                     : *line.command == Command::list    ? "list"
                     : *line.command == Command::restore ? "restore"
                                                         : "prune";
  // Each set field adds its word in this fixed order, not the order typed, so "--keep=3 --dry-run
  // --json" reads "prune account=a dry-run json keep=3".
  if (line.help) text += " help";
  if (line.home) text += " home=" + *line.home;
  if (line.account) text += " account=" + *line.account;
  if (line.latest) text += " latest";
  if (line.backupName) text += " backup=" + *line.backupName;
  if (line.dryRun) text += " dry-run";
  if (line.yes) text += " yes";
  if (line.json) text += " json";
  // keep is printed as a number, so "--keep 0" shows as keep=0 and is told apart from an unset
  // keep, which adds nothing.
  if (line.keep) text += " keep=" + std::to_string(*line.keep);
  return text;
}

// Either the described line or the UsageError message after "error: ", so a good parse and a
// refused one fit the same table of expected strings.
std::string parsed(const std::vector<std::string>& arguments) {
  // Only UsageError is caught; any other exception escapes and fails the test instead of being
  // compared as text.
  try {
    return describe(parseCommandLine(arguments));
  } catch (const UsageError& error) {
    return std::string("error: ") + error.what();
  }
}

// The help cases show that --help, -h or a leading help word wins over a missing --account or
// --latest, and that "help COMMAND" ignores the options after it. Each error case pins its message
// word for word.
TEST(CommandLineTest, CommandsTakeTheirOptionsAndNeedWhatTheyNeed) {
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {{"list"}, "list"},
      {{"list", "--account", "商家 1", "--json", "--home=/h 家"},
       "list home=/h 家 account=商家 1 json"},
      {{"restore", "--account=a", "--latest", "--yes"}, "restore account=a latest yes"},
      {{"restore", "--backup", "a-vesk-before-zovizod-1", "--account", "a", "--dry-run"},
       "restore account=a backup=a-vesk-before-zovizod-1 dry-run"},
      {{"prune", "--account", "a", "--keep", "0"}, "prune account=a keep=0"},
      {{"prune", "--account", "a", "--keep=3", "--dry-run", "--json"},
       "prune account=a dry-run json keep=3"},
      // Help is asked for before anything else is checked.
      {{"restore", "--latest", "--help"}, "restore help"},
      {{"prune", "-h"}, "prune help"},
      {{"help"}, "tool help"},
      {{"help", "list"}, "list help"},
      {{"help", "list", "--home", "/h"}, "list help"},
      {{"help", "list", "prune"}, "error: help takes at most one command"},
      {{"--help"}, "tool help"},
      // What is wrong, by name.
      {{}, "error: no command given"},
      {{"--home", "/h", "list"},
       "error: no command given: list, restore, prune or recover comes first"},
      {{"undo"}, "error: unknown command \"undo\""},
      {{"help", "undo"}, "error: unknown command \"undo\""},
      {{"restore", "--account", "a"}, "error: restore needs either --latest or --backup NAME"},
      {{"restore", "--account", "a", "--latest", "--backup", "b"},
       "error: restore needs either --latest or --backup NAME"},
      {{"restore", "--latest"}, "error: restore needs --account ID"},
      {{"restore", "--account=", "--latest"}, "error: --account needs an account id"},
      {{"prune", "--account", "a"}, "error: prune needs --keep N"},
      {{"prune", "--account", "a", "--keep", "-1"},
       "error: --keep needs a whole number from 0 up, not \"-1\""},
      {{"prune", "--account", "a", "--keep", "2x"},
       "error: --keep needs a whole number from 0 up, not \"2x\""},
      {{"list", "--yes"}, "error: list does not take --yes"},
      {{"prune", "--account", "a", "--keep", "1", "--latest"},
       "error: prune does not take --latest"},
      {{"list", "--account", "a", "--account", "b"}, "error: --account is given twice"},
      {{"list", "--account"}, "error: --account needs a value"},
      {{"list", "--json=yes"}, "error: --json takes no value"},
      {{"list", "--force"}, "error: unknown option \"--force\""},
      {{"list", "extra"}, "error: unexpected argument \"extra\""},
  };
  // EXPECT_EQ does not stop the loop, so every case is checked and reported even after an earlier
  // one fails.
  for (const Case& c : cases) {
    std::string shown;
    // The arguments joined with a leading space each label a failing case, so {"list", "--yes"} is
    // reported as " list --yes".
    for (const std::string& argument : c.arguments) shown += " " + argument;
    EXPECT_EQ(parsed(c.arguments), c.expected) << shown;
  }
}

}  // namespace
}  // namespace vesk::restore
