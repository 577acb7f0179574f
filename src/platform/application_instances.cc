/*
 * Decides which of one user's processes are running instances of a given application. Each process
 * is tested for evidence in a fixed order: a systemd "app-" unit in its cgroup path that names the
 * application id, the desktop file it was launched from, or an exact match of its program file.
 * applicationInstances keeps the matching processes of the given uid, other than the caller. It
 * then drops each one whose parent also matched and is not a generic launcher, so the helpers an
 * instance starts are left out of the result.
 */
#include "platform/application_instances.h"

#include <algorithm>
#include <map>

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;

// Returns the digit's value, or -1 for any character that is not hexadecimal.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// systemd writes every character a unit name may not hold (the id's own
// "-" among them) as "\xNN".
std::string unescapeUnitName(std::string_view text) {
  std::string plain;
  for (size_t at = 0; at < text.size(); ++at) {
    // Needs all four characters "\xNN" to be present. A cut-off or non-hex escape is copied
    // unchanged, and "a\x2db" becomes "a-b".
    if (text[at] == '\\' && at + 3 < text.size() && text[at + 1] == 'x' &&
        hexDigit(text[at + 2]) >= 0 && hexDigit(text[at + 3]) >= 0) {
      plain += static_cast<char>(hexDigit(text[at + 2]) * 16 + hexDigit(text[at + 3]));
      at += 3;
    } else {
      plain += text[at];
    }
  }
  return plain;
}

// "[<launcher>-]<escaped id>": the launcher is one word, and the id's own
// dashes are escaped, so the id is either all of it or what follows the
// first dash.
bool namesApplication(std::string_view name, std::string_view applicationID) {
  if (unescapeUnitName(name) == applicationID) return true;
  // The split is made on the raw name, before unescaping, so a dash that belongs to the id is
  // escaped and is never taken for the launcher's dash.
  size_t dash = name.find('-');
  return dash != std::string_view::npos && unescapeUnitName(name.substr(dash + 1)) == applicationID;
}

std::string_view withoutRandomSuffix(std::string_view name) {
  size_t dash = name.rfind('-');
  // Cuts at the last dash: "foo-1234" gives "foo". A name with no dash gives an empty view, which
  // can match only an empty id.
  return dash == std::string_view::npos ? std::string_view() : name.substr(0, dash);
}

bool inApplicationUnit(const std::string& cgroups, std::string_view applicationID) {
  std::string_view lines = cgroups;
  while (!lines.empty()) {
    size_t end = lines.find('\n');
    std::string_view line = lines.substr(0, end);
    // The last line has no newline and is consumed whole, which ends the loop.
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    // "<hierarchy id>:<controllers>:<path>"; the path is the unit nesting.
    size_t first = line.find(':');
    size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    // Lines with fewer than two colons are skipped.
    if (second == std::string_view::npos) continue;
    std::string_view path = line.substr(second + 1);
    // Each path segment is tested on its own. The leading "/" yields an empty first segment, which
    // fails the "app-" prefix test.
    while (!path.empty()) {
      size_t slash = path.find('/');
      if (unitBelongsToApplication(path.substr(0, slash), applicationID)) return true;
      path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
  }
  return false;
}

bool launchedFromDesktopFile(const std::optional<std::string>& launchedFrom,
                             const std::vector<fs::path>& desktopFiles) {
  // With no recorded desktop file, or an empty one, this evidence is absent.
  if (!launchedFrom || launchedFrom->empty()) return false;
  // Both sides are normalized lexically only, so "a/./b.desktop" matches "a/b.desktop", but
  // symbolic links are not resolved.
  fs::path file = fs::path(*launchedFrom).lexically_normal();
  return std::any_of(desktopFiles.begin(), desktopFiles.end(),
                     [&](const fs::path& ours) { return ours.lexically_normal() == file; });
}

bool startsOtherPrograms(const ProcessIdentity& process) {
  // An unknown program counts as a launcher, so the children of such a process stay instances.
  return !process.program || isGenericProgram(*process.program);
}

}  // namespace

bool unitBelongsToApplication(std::string_view unit, std::string_view applicationID) {
  constexpr std::string_view kPrefix = "app-", kScope = ".scope", kService = ".service";
  if (!unit.starts_with(kPrefix)) return false;
  std::string_view body = unit.substr(kPrefix.size());
  // Example: "app-flatpak-com.example.App-1234.scope" gives the body
  // "flatpak-com.example.App-1234". Dropping the suffix leaves "flatpak-com.example.App", and the
  // part after its first dash names the id "com.example.App".
  if (body.ends_with(kScope)) {
    body.remove_suffix(kScope.size());
    return namesApplication(withoutRandomSuffix(body), applicationID);
  }
  if (!body.ends_with(kService)) return false;
  body.remove_suffix(kService.size());
  // In "app-<name>@<random>.service" everything from the "@" on is the random part.
  if (size_t at = body.find('@'); at != std::string_view::npos) {
    return namesApplication(body.substr(0, at), applicationID);
  }
  // Without "@<random>": a single-instance service, or the older
  // "-<random>" form.
  return namesApplication(body, applicationID) ||
         namesApplication(withoutRandomSuffix(body), applicationID);
}

bool isGenericProgram(const fs::path& program) {
  static constexpr std::string_view kGeneric[] = {
      // shells
      "sh", "bash", "dash", "zsh", "ksh", "mksh", "yash", "fish", "csh", "tcsh", "busybox",
      // interpreters and runtimes
      "python", "pypy", "perl", "ruby", "node", "nodejs", "deno", "bun", "electron", "java", "php",
      "lua", "luajit", "tclsh", "wish", "gjs", "cjs", "mono", "dotnet", "Rscript", "julia", "guile",
      "wine", "wine64",
      // launchers, sandboxes and wrappers
      "env", "flatpak", "flatpak-spawn", "snap", "bwrap", "firejail", "appimage-run", "steam-run",
      "nohup", "setsid", "nice", "ionice", "taskset", "timeout", "stdbuf", "sudo", "doas", "pkexec",
      "xdg-open", "gtk-launch", "gio", "systemd-run", "dbus-launch", "dbus-run-session", "xvfb-run",
      "qemu-x86_64"};
  const std::string name = program.filename().string();
  for (std::string_view generic : kGeneric) {
    // Matching is by prefix: "bash" passes with an empty tail, "python3.11" with the tail "3.11"
    // and "electron-25" once its dash is dropped. "pythonista" fails because its tail "ista" is
    // not digits and dots.
    if (!std::string_view(name).starts_with(generic)) continue;
    // "python3.11", "lua5.4", "node18", "electron-25": the same program.
    std::string_view version = std::string_view(name).substr(generic.size());
    if (version.starts_with('-')) version.remove_prefix(1);
    if (std::all_of(version.begin(), version.end(),
                    [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) {
      return true;
    }
  }
  return false;
}

InstanceEvidence instanceEvidence(const ProcessIdentity& process,
                                  const ApplicationIdentity& application) {
  // A zombie has already ended and is never an instance.
  if (process.zombie) return InstanceEvidence::none;
  if (inApplicationUnit(process.cgroups, application.applicationID)) {
    return InstanceEvidence::desktopUnit;
  }
  if (launchedFromDesktopFile(process.launchedDesktopFile, application.desktopFiles)) {
    return InstanceEvidence::launchedDesktopFile;
  }
  // Compares whole paths exactly, so the same program reached through another path does not match.
  if (application.program && process.program && *process.program == *application.program) {
    return InstanceEvidence::programFile;
  }
  return InstanceEvidence::none;
}

std::vector<pid_t> applicationInstances(const std::vector<ProcessIdentity>& processes,
                                        const ApplicationIdentity& application, uid_t uid,
                                        pid_t self) {
  // The map orders the result by pid. A duplicate pid keeps its first entry.
  std::map<pid_t, const ProcessIdentity*> members;
  for (const ProcessIdentity& process : processes) {
    // Other users' processes and the caller's own process are never instances.
    if (process.uid != uid || process.pid == self) continue;
    if (instanceEvidence(process, application) != InstanceEvidence::none) {
      members.emplace(process.pid, &process);
    }
  }
  std::vector<pid_t> instances;
  for (const auto& [pid, process] : members) {
    // The helpers an application starts (renderers, a file-system server)
    // end with it; a quit request of their own would only make them crash.
    auto parent = members.find(process->parentPid);
    // A child whose parent is a matched, specific program is that program's helper and is skipped.
    // A child of a matched generic launcher such as a shell is kept, because the launcher is not
    // the application itself.
    if (parent != members.end() && !startsOtherPrograms(*parent->second)) continue;
    instances.push_back(pid);
  }
  return instances;
}

}  // namespace vesk::platform
