/*
 * Finds an installed application's program from its desktop entry. desktopApplicationProgram
 * chains the steps: applicationDirectories lists the places to search, findDesktopEntry picks the
 * first matching file, readFile loads it, desktopEntryExec pulls out the Exec value, execProgram
 * takes its first word, and resolveProgram finds that word on disk. A step that finds nothing
 * gives none, and a file that cannot be read gives none instead of an exception.
 */
#include "platform/desktop_entry.h"

#include <sys/stat.h>

#include "platform/file_system.h"
#include "platform/platform_error.h"

namespace vesk::platform {
namespace {

std::optional<std::string> variable(const Environment& environment, const char* name) {
  // A variable that is set but empty comes back as an empty string, not none.
  auto found = environment.find(name);
  if (found == environment.end()) return std::nullopt;
  return found->second;
}

// The absolute directories of a ":"-separated list; empty and relative ones
// are dropped so that nothing is ever looked up relative to wherever the
// installer happens to run.
std::vector<std::filesystem::path> absoluteDirectories(std::string_view list) {
  std::vector<std::filesystem::path> directories;
  // For "/usr/share::share:/opt" this yields /usr/share and /opt; a trailing colon leaves an empty
  // last segment, which is dropped.
  while (true) {
    size_t colon = list.find(':');
    std::filesystem::path directory(std::string(list.substr(0, colon)));
    if (directory.is_absolute()) directories.push_back(directory);
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return directories;
}

std::string_view trimSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // A carriage return is trimmed only at the end, so lines ending in CRLF still match.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Decodes the escapes every desktop-entry string may hold. Other backslash
// pairs are kept, since the Exec quoting rules give them their meaning.
std::string decodeStringEscapes(std::string_view value) {
  std::string decoded;
  for (size_t at = 0; at < value.size(); ++at) {
    // A backslash that is the last character is kept as it is.
    if (value[at] != '\\' || at + 1 == value.size()) {
      decoded += value[at];
      continue;
    }
    char next = value[++at];
    switch (next) {
      case 's':
        decoded += ' ';
        break;
      case 'n':
        decoded += '\n';
        break;
      case 't':
        decoded += '\t';
        break;
      case 'r':
        decoded += '\r';
        break;
      case '\\':
        decoded += '\\';
        break;
      default:
        // E.g. a backslash before a double quote stays as both characters, for execProgram to
        // read.
        decoded += '\\';
        decoded += next;
    }
  }
  return decoded;
}

}  // namespace

std::vector<std::filesystem::path> applicationDirectories(const Environment& environment) {
  std::vector<std::filesystem::path> directories;
  std::optional<std::string> dataHome = variable(environment, "XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is treated like an unset one and falls back to HOME.
  if (dataHome && std::filesystem::path(*dataHome).is_absolute()) {
    directories.push_back(std::filesystem::path(*dataHome) / "applications");
  } else if (std::optional<std::string> home = variable(environment, "HOME");
             home && std::filesystem::path(*home).is_absolute()) {
    directories.push_back(std::filesystem::path(*home) / ".local" / "share" / "applications");
  }
  std::optional<std::string> dataDirs = variable(environment, "XDG_DATA_DIRS");
  // Set but empty counts as unset.
  if (!dataDirs || dataDirs->empty()) dataDirs = "/usr/local/share:/usr/share";
  for (const std::filesystem::path& directory : absoluteDirectories(*dataDirs)) {
    directories.push_back(directory / "applications");
  }
  return directories;
}

std::optional<std::filesystem::path> findDesktopEntry(
    const std::vector<std::filesystem::path>& directories, std::string_view fileName) {
  for (const std::filesystem::path& directory : directories) {
    std::filesystem::path entry = directory / std::string(fileName);
    struct stat status {};
    // stat follows links; a name that is missing or not a regular file moves on to the next
    // directory.
    if (::stat(entry.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return entry;
  }
  return std::nullopt;
}

std::optional<std::string> desktopEntryExec(std::string_view entryText) {
  // Keys before any group header, and keys in other groups such as desktop actions, are skipped.
  bool inMainGroup = false;
  while (!entryText.empty()) {
    size_t end = entryText.find('\n');
    std::string_view line = trimSpaces(entryText.substr(0, end));
    // With no newline left, the rest of the text is consumed.
    entryText.remove_prefix(end == std::string_view::npos ? entryText.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    size_t equals = line.find('=');
    // The key is compared after trimming, so "Exec = vuvo" matches, while a localized "Exec[de]"
    // does not.
    if (equals == std::string_view::npos || trimSpaces(line.substr(0, equals)) != "Exec") continue;
    std::string value = decodeStringEscapes(trimSpaces(line.substr(equals + 1)));
    // The first Exec key decides: an empty one gives none instead of a later one being looked for.
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::optional<std::string> execProgram(std::string_view exec) {
  exec = trimSpaces(exec);
  std::string word;
  // E.g. "\"/opt/my app/run\" %U" gives /opt/my app/run.
  if (!exec.empty() && exec.front() == '"') {
    bool closed = false;
    for (size_t at = 1; at < exec.size(); ++at) {
      if (exec[at] == '\\' && at + 1 < exec.size()) {
        word += exec[++at];
      } else if (exec[at] == '"') {
        closed = true;
        break;
      } else {
        word += exec[at];
      }
    }
    if (!closed) return std::nullopt;
  } else {
    // E.g. "vuvo --new %U" gives "vuvo".
    word = std::string(exec.substr(0, exec.find_first_of(" \t")));
  }
  // A quoted empty word such as "\"\"" also gives none.
  if (word.empty()) return std::nullopt;
  return word;
}

std::optional<std::filesystem::path> resolveProgram(const std::string& program,
                                                    const Environment& environment) {
  std::filesystem::path path(program);
  if (path.is_absolute()) {
    if (executableFileExists(path)) return path;
    return std::nullopt;
  }
  // A relative name such as "bin/vuvo" would depend on the working directory, so it gives none.
  if (program.empty() || program.find('/') != std::string::npos) return std::nullopt;
  // The default applies only when PATH is absent; a PATH that is set but empty has no absolute
  // directories, so nothing is found.
  std::string searchPath = variable(environment, "PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  for (const std::filesystem::path& directory : absoluteDirectories(searchPath)) {
    if (executableFileExists(directory / program)) return directory / program;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> desktopApplicationProgram(const Environment& environment,
                                                               std::string_view identifier) {
  std::optional<std::filesystem::path> entry =
      findDesktopEntry(applicationDirectories(environment), std::string(identifier) + ".desktop");
  if (!entry) return std::nullopt;
  std::string text;
  try {
    // A failed read is treated like a missing entry.
    text = readFile(*entry);
  } catch (const PlatformError&) {
    return std::nullopt;
  }
  std::optional<std::string> exec = desktopEntryExec(text);
  if (!exec) return std::nullopt;
  std::optional<std::string> program = execProgram(*exec);
  if (!program) return std::nullopt;
  return resolveProgram(*program, environment);
}

}  // namespace vesk::platform
