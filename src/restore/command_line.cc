/*
 * Turns the tool's argument list into a checked CommandLine and supplies its help texts. kOptions
 * is the one table of option names, recording whether each takes a value and which commands accept
 * it. parseCommandLine settles help requests first, then the command word. It then checks each
 * option against the table and stores it through store; requireComplete finally checks the
 * combinations each command needs. Every fault is a UsageError, and the words it quotes from the
 * command line pass through platform::visibleForm.
 */
#include "restore/command_line.h"

#include <array>
#include <charconv>
#include <set>
#include <string_view>

#include "platform/unicode.h"
#include "restore/restore_error.h"

namespace vesk::restore {
namespace {

// --help's empty `commands` never matters, because help is settled before any option is checked
// against its command.
struct Option {
  std::string_view name;
  bool takesValue;
  std::set<Command> commands;
};

// A row here is what lets parseCommandLine accept an option for a command; store must also know
// the name, or the value lands nowhere.
const std::array<Option, 9> kOptions = {{
    {"--home", true, {Command::list, Command::restore, Command::prune, Command::recover}},
    {"--account", true, {Command::list, Command::restore, Command::prune, Command::recover}},
    {"--json", false, {Command::list, Command::restore, Command::prune, Command::recover}},
    {"--latest", false, {Command::restore}},
    {"--backup", true, {Command::restore}},
    {"--dry-run", false, {Command::restore, Command::prune}},
    {"--yes", false, {Command::restore}},
    {"--keep", true, {Command::prune}},
    // Help is looked for before anything else is checked.
    {"--help", false, {}},
}};

// The option `name` ("--name", without "=value"), or none.
const Option* optionNamed(std::string_view name) {
  // Exact match only, so callers strip any "=value" before asking.
  for (const Option& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// Only these four exact words; anything else gives none, which callers report as an unknown
// command.
std::optional<Command> commandNamed(std::string_view word) {
  if (word == "list") return Command::list;
  if (word == "restore") return Command::restore;
  if (word == "prune") return Command::prune;
  if (word == "recover") return Command::recover;
  return std::nullopt;
}

// A word of the command line as an error quotes it: what was typed may
// hold an escape sequence that the terminal must not act on.
std::string quoted(std::string_view word) {
  return platform::visibleForm(word, platform::Quotes::always);
}

// The trailing return is reached only for a value outside the four enumerators.
std::string nameOf(Command command) {
  switch (command) {
    case Command::list:
      return "list";
    case Command::restore:
      return "restore";
    case Command::prune:
      return "prune";
    case Command::recover:
      return "recover";
  }
  return {};
}

// Every argument is scanned, values included, so "--backup -h" asks for help too.
bool asksForHelp(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") return true;
  }
  return false;
}

// end must reach the text's end: "5x" stops after '5' and is refused. "+5" is refused because
// from_chars takes no '+', and "-1" parses but fails value < 0. A number past the int64 range
// reports result_out_of_range.
std::int64_t keepCount(const std::string& text) {
  std::int64_t value = -1;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) {
    throw UsageError("--keep needs a whole number from 0 up, not " + quoted(text));
  }
  return value;
}

// Flag options ignore `value`, which is "" for them. --keep is parsed again here, so its error
// surfaces during the option loop, before requireComplete runs.
void store(CommandLine& line, std::string_view name, const std::string& value) {
  if (name == "--home") line.home = value;
  if (name == "--account") line.account = value;
  if (name == "--json") line.json = true;
  if (name == "--latest") line.latest = true;
  if (name == "--backup") line.backupName = value;
  if (name == "--dry-run") line.dryRun = true;
  if (name == "--yes") line.yes = true;
  if (name == "--keep") line.keep = keepCount(value);
}

// list needs nothing further; every other command needs a non-empty --account.
void requireComplete(const CommandLine& line) {
  if (*line.command == Command::list) return;
  if (!line.account) throw UsageError(nameOf(*line.command) + " needs --account ID");
  if (line.account->empty()) throw UsageError("--account needs an account id");
  // latest == has_value catches both faults at once: both given (true == true) or neither given
  // (false == false).
  if (*line.command == Command::restore && line.latest == line.backupName.has_value()) {
    throw UsageError("restore needs either --latest or --backup NAME");
  }
  if (*line.command == Command::prune && !line.keep) throw UsageError("prune needs --keep N");
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  if (arguments.empty()) throw UsageError("no command given");
  const std::string& word = arguments.front();
  // A leading "help" takes at most one command word. Options after it are skipped, and one that
  // takes a value skips the next argument too. So in "help --home restore", "restore" is consumed
  // as --home's value and the general help is given.
  if (word == "help") {
    // Options after it (a --home out of habit) change nothing about help.
    line.help = true;
    for (size_t index = 1; index < arguments.size(); ++index) {
      if (arguments[index].starts_with("-")) {
        const Option* option = optionNamed(arguments[index]);
        if (option != nullptr && option->takesValue) ++index;
        continue;
      }
      if (line.command) throw UsageError("help takes at most one command");
      line.command = commandNamed(arguments[index]);
      if (!line.command) throw UsageError("unknown command " + quoted(arguments[index]));
    }
    return line;
  }
  // Looked up before help is checked, so "restore --help" gives restore's help, while an unknown
  // word with -h gives the general help.
  line.command = commandNamed(word);
  if (asksForHelp(arguments)) {
    line.help = true;
    return line;
  }
  // Reached only without help: an option in first place means no command word came first.
  if (word.starts_with("-")) {
    throw UsageError("no command given: list, restore, prune or recover comes first");
  }
  if (!line.command) throw UsageError("unknown command " + quoted(word));

  std::set<std::string_view> given;
  for (size_t index = 1; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    std::string_view name = argument;
    std::optional<std::string> value;
    // Only "--" words split, at the first '=': "--backup=a=b" gives value "a=b", and "--keep="
    // gives "", which keepCount refuses. A single-dash word keeps its whole text as the name.
    if (size_t equals = argument.find('=');
        argument.starts_with("--") && equals != std::string::npos) {
      name = std::string_view(argument).substr(0, equals);
      value = argument.substr(equals + 1);
    }
    const Option* option = optionNamed(name);
    if (option == nullptr) {
      // Any word after the command that is neither a known option nor a value is leftover text.
      throw UsageError(argument.starts_with("-") ? "unknown option " + quoted(name)
                                                 : "unexpected argument " + quoted(argument));
    }
    // line.command is set here, since an unknown command word threw above.
    if (!option->commands.contains(*line.command)) {
      throw UsageError(nameOf(*line.command) + " does not take " + std::string(name));
    }
    // Keyed on the table's name, so "--home a --home=b" counts as given twice.
    if (!given.insert(option->name).second) {
      throw UsageError(std::string(name) + " is given twice");
    }
    // The next argument is taken as the value whatever it looks like: "--backup --yes" stores
    // "--yes" as the backup name.
    if (option->takesValue && !value) {
      if (index + 1 == arguments.size()) throw UsageError(std::string(name) + " needs a value");
      value = arguments[++index];
    }
    // Flags refuse an "=value" form such as "--json=1".
    if (!option->takesValue && value) {
      throw UsageError(std::string(name) + " takes no value");
    }
    store(line, option->name, value.value_or(""));
  }
  // Completeness is checked only once every option is stored, so option order never matters.
  requireComplete(line);
  return line;
}

// Without a command this gives the tool's overview; each case returns its command's own text.
std::string helpText(std::optional<Command> command) {
  if (!command) {
    return R"(Usage: vesk-restore COMMAND [OPTIONS]

Puts a Korvo Vuvo account back as one of the installer's backups recorded
it, lists the backups and deletes old ones.

Commands:
  list             the backups, newest first: account, kind, time, size,
                   what they hold, whether their snapshot is there
  restore          undo what an install of this bundle's package changed
  prune            delete all but the newest N backups of an account
  recover          finish putting an account back after a run that failed
                   or was stopped half-way
  help [COMMAND]   this text, or a command's

Every command takes --home DIR: the home directory that holds .korvo/
(default: yours). Run 'vesk-restore COMMAND --help' for a command's options.

Results go to standard output, errors to standard error.
Exit status:
  0  success
  1  failure (the reason is on standard error)
  2  the command line is wrong
  3  a restore was not confirmed: answered no, or no terminal to ask on and
     no --yes
)";
  }
  switch (*command) {
    case Command::list:
      return R"(Usage: vesk-restore list [--account ID] [--json] [--home DIR]

Lists the backups under <home>/.korvo/vesk-install-backups, newest first:
their name, account and kind ("install": made by the installer before it
replaced the package's paths; "restore": made by a restore before it put a
backup back), when they were made, their size (their files' bytes, their
snapshot's included), the paths they hold and whether their snapshot is
there. A backup without its snapshot is incomplete: the run that made it
stopped before it had saved everything, and it cannot be restored.

Options:
  --account ID   only this account's backups
  --json         one JSON object: "backups" (each with "name", "account_id",
                 "kind", "stamp", "created_at", "bytes", "complete",
                 "snapshot" and "paths") and "total_bytes"
  --home DIR     the home directory (default: yours)
)";
    case Command::restore:
      return R"(Usage: vesk-restore restore --account ID (--latest | --backup NAME)
                           [--dry-run] [--yes] [--json] [--home DIR]

Undoes what an install of this bundle's package changes in the account,
using a backup as the record of what was there before. The paths an install
changes are the package's agent and skill folders, every file its copy
writes, the legacy workspace entries it removes, and its report. Each is put
back exactly as the backup holds it (bytes, modes, times, links as links,
"user." extended attributes), or removed where the backup shows it was not
there; folders the install made that are left empty go too. A legacy entry
an install backup does not hold was never touched by that install and
stays. Everything else stays as it is now: your own agents and skills,
sessions and settings, and your own files in workspaces/ and the other VESK
folders, even where they changed since the backup.

Before changing anything it takes the account's lock (no installer and no
other restore works on the account meanwhile), asks Korvo Vuvo to quit, and
saves every path it may change into a backup of its own,
<account>-vesk-before-restore-<stamp>: restoring that backup with --backup
undoes the restore. Korvo Vuvo is not started again afterwards. Each file
and folder is put back whole; a restore that is stopped (a signal, a crash)
and run again with the same arguments ends exactly where an uninterrupted
one would.

Options:
  --account ID    the account (its folder name under .korvo/accounts)
  --latest        the newest complete backup an install made. The backups a
                  restore makes are never --latest, so the same command run
                  again restores the same backup.
  --backup NAME   this backup, by the name 'list' shows (either kind)
  --dry-run       show what would be put back and removed, with sizes, and
                  change nothing
  --yes           restore without asking
  --json          the plan and the outcome as one JSON object
  --home DIR      the home directory (default: yours)

Without --yes or --dry-run the plan is shown and you are asked on the
terminal; with no terminal to ask on nothing is changed (exit status 3).
A restore that changes the account leaves its record in
<home>/Library/Logs/VESK-KorvoVuvo-Restore.log.
)";
    case Command::prune:
      return R"(Usage: vesk-restore prune --account ID --keep N [--dry-run] [--json] [--home DIR]

Deletes all but the newest N backups of the account (of either kind,
incomplete ones included, in the order 'list' shows) together with their
snapshots. Each backup loses its snapshot first, so one a stopped prune
leaves half-deleted shows as incomplete and is never restored. Nothing is
ever pruned unless you run this.

Options:
  --account ID   the account whose backups are pruned
  --keep N       how many of the newest backups stay (0 deletes them all)
  --dry-run      show what would be deleted and the space it would free
  --json         the outcome as one JSON object
  --home DIR     the home directory (default: yours)
)";
    case Command::recover:
      return R"(Usage: vesk-restore recover --account ID [--json] [--home DIR]

An install or a restore that changes an account leaves a mark in
<home>/.korvo/vesk-install-backups until it has ended. A run that was
killed, lost its power, or failed and could not put the account back
leaves the mark behind. This command takes the account's lock and, when
the mark is there, puts the account back exactly as it was before that run,
from the run's own backup, then removes the mark. Without a mark it
changes nothing. Every installer and every restore does the same first, so
this is only needed where no other run follows.

Options:
  --account ID   the account
  --json         the outcome as one JSON object: "account_id", "recovered"
                 and "backup"
  --home DIR     the home directory (default: yours)
)";
  }
  // Reached only for a value outside the four enumerators.
  return {};
}

}  // namespace vesk::restore
