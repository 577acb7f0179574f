#include "platform/target_application.h"

#include <gio/gdesktopappinfo.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/application_instances.h"
#include "platform/file_system.h"
#include "platform/interruption.h"
#include "platform/process_identity.h"

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;

// Where the application is installed when no desktop file names it.
constexpr const char* kFallbackApplication = "/Applications/Korvo.app";

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

std::string desktopFileID() { return std::string(kTargetBundleIdentifier) + ".desktop"; }

// Where the application's desktop file may stand, in GLib's order of
// precedence: the user's data directory, then the system's.
std::vector<fs::path> desktopFileCandidates() {
  std::vector<fs::path> files;
  files.push_back(fs::path(g_get_user_data_dir()) / "applications" / desktopFileID());
  for (const gchar* const* directory = g_get_system_data_dirs(); *directory != nullptr;
       ++directory) {
    files.push_back(fs::path(*directory) / "applications" / desktopFileID());
  }
  return files;
}

// Whether only root or `self` can change what `status` describes: its
// owner is one of them, and if anyone else may write into it, that is a
// sticky folder (where others cannot rename or remove what is not theirs)
// or root's group.
bool changedOnlyByRootOr(const struct stat& status, uid_t self) {
  if (status.st_uid != 0 && status.st_uid != self) return false;
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (status.st_mode & S_ISVTX) != 0) return true;
  return (status.st_mode & S_IWOTH) == 0 && status.st_gid == 0;
}

// Every folder on the way to `file`, as spelled and with links resolved,
// and the file itself, changed only by root or `self`.
bool trustedDesktopFile(const fs::path& file, uid_t self) {
  std::error_code error;
  fs::path resolved = fs::canonical(file, error);
  if (error) return false;
  for (const fs::path& path : {file.parent_path(), resolved}) {
    fs::path prefix;
    for (const fs::path& part : path) {
      prefix /= part;
      struct stat status {};
      if (::stat(prefix.c_str(), &status) != 0 || !changedOnlyByRootOr(status, self)) return false;
    }
  }
  struct stat status {};
  return ::stat(resolved.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The desktop files that may name the application under `trust`.
std::vector<fs::path> allowedDesktopFiles(DesktopFileTrust trust) {
  std::vector<fs::path> files = desktopFileCandidates();
  if (trust == DesktopFileTrust::any) return files;
  std::erase_if(files, [self = ::geteuid()](const fs::path& file) {
    return entryExists(file) && !trustedDesktopFile(file, self);
  });
  return files;
}

// GLib applies the desktop file rules: data-directory precedence, Hidden,
// TryExec. Under a restricting `trust`, the first allowed file that GLib
// can load is the application; one marked Hidden hides it.
GObjectPtr<GDesktopAppInfo> installedApplication(DesktopFileTrust trust) {
  if (trust == DesktopFileTrust::any) {
    return GObjectPtr<GDesktopAppInfo>(g_desktop_app_info_new(desktopFileID().c_str()));
  }
  for (const fs::path& file : allowedDesktopFiles(trust)) {
    if (!entryExists(file)) continue;
    GObjectPtr<GDesktopAppInfo> application(g_desktop_app_info_new_from_filename(file.c_str()));
    if (!application) continue;
    if (g_desktop_app_info_get_is_hidden(application.get())) return nullptr;
    return application;
  }
  return nullptr;
}

// The program the Exec line starts, found through PATH. The whole line is
// split by GLib's quoting rules: the program's path may hold spaces.
std::optional<fs::path> execProgram(GDesktopAppInfo* application) {
  std::unique_ptr<char, decltype(&g_free)> exec(
      g_desktop_app_info_get_string(application, G_KEY_FILE_DESKTOP_KEY_EXEC), g_free);
  if (!exec) return std::nullopt;
  gint count = 0;
  gchar** words = nullptr;
  if (!g_shell_parse_argv(exec.get(), &count, &words, nullptr)) return std::nullopt;
  std::unique_ptr<gchar*, decltype(&g_strfreev)> argv(words, g_strfreev);
  if (count < 1) return std::nullopt;
  std::unique_ptr<char, decltype(&g_free)> found(g_find_program_in_path(argv.get()[0]), g_free);
  if (!found) return std::nullopt;
  return fs::path(found.get());
}

ApplicationIdentity applicationIdentity(DesktopFileTrust trust) {
  ApplicationIdentity identity;
  identity.applicationID = kTargetBundleIdentifier;
  identity.desktopFiles = allowedDesktopFiles(trust);
  GObjectPtr<GDesktopAppInfo> application = installedApplication(trust);
  if (!application) return identity;
  std::optional<fs::path> program = execProgram(application.get());
  if (!program) return identity;
  std::error_code error;
  fs::path resolved = fs::canonical(*program, error);
  // "python3 main.py" or a link to a shell: that program runs many other
  // things too, so running it says nothing.
  if (!error && !isGenericProgram(*program) && !isGenericProgram(resolved)) {
    identity.program = resolved;
  }
  return identity;
}

// Variables that belong to the installer's own run, or to the way the
// installer itself was started, and mean nothing to the application.
bool installerOnlyVariable(std::string_view name) {
  return name.starts_with("VESK_INSTALLER_") || name == "GIO_LAUNCHED_DESKTOP_FILE" ||
         name == "GIO_LAUNCHED_DESKTOP_FILE_PID" || name == "DESKTOP_STARTUP_ID" ||
         name == "XDG_ACTIVATION_TOKEN";
}

// The launch context starts from this process's current environment; the
// application gets the environment the installer started with instead.
void useEnvironment(GAppLaunchContext* context, const Environment& environment) {
  std::unique_ptr<gchar*, decltype(&g_strfreev)> current(
      g_app_launch_context_get_environment(context), g_strfreev);
  for (gchar** entry = current.get(); entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string name(text.substr(0, text.find('=')));
    if (!environment.contains(name) || installerOnlyVariable(name)) {
      g_app_launch_context_unsetenv(context, name.c_str());
    }
  }
  for (const auto& [name, value] : environment) {
    if (!installerOnlyVariable(name)) {
      g_app_launch_context_setenv(context, name.c_str(), value.c_str());
    }
  }
}

struct LaunchSetup {
  // None keeps the working directory that the desktop file's Path names.
  const char* workingDirectory;
};

// Runs in the new process between fork and exec, where only
// async-signal-safe calls are allowed.
void setUpLaunchedProcess(gpointer data) {
  // A session of its own: closing the installer's terminal does not end it.
  ::setsid();
  restoreFileSizeSignal();
  const char* directory = static_cast<const LaunchSetup*>(data)->workingDirectory;
  if (directory != nullptr && ::chdir(directory) != 0 && ::chdir("/") != 0) {
    // Then it starts wherever GLib left it.
  }
}

std::string homeDirectory(const Environment& environment) {
  auto home = environment.find("HOME");
  if (home != environment.end() && fs::path(home->second).is_absolute()) return home->second;
  return "/";
}

void launchDetached(const Environment& environment, DesktopFileTrust trust) {
  GObjectPtr<GDesktopAppInfo> application = installedApplication(trust);
  if (!application && executableFileExists(kFallbackApplication) &&
      (trust == DesktopFileTrust::any || trustedDesktopFile(kFallbackApplication, ::geteuid()))) {
    std::unique_ptr<gchar, decltype(&g_free)> command(g_shell_quote(kFallbackApplication), g_free);
    GAppInfo* fallback = g_app_info_create_from_commandline(command.get(), "Korvo Vuvo",
                                                            G_APP_INFO_CREATE_NONE, nullptr);
    if (fallback != nullptr && G_IS_DESKTOP_APP_INFO(fallback)) {
      application.reset(G_DESKTOP_APP_INFO(fallback));
    } else if (fallback != nullptr) {
      g_object_unref(fallback);
    }
  }
  if (!application) return;

  GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
  useEnvironment(context.get(), environment);
  std::string home = homeDirectory(environment);
  std::unique_ptr<char, decltype(&g_free)> path(
      g_desktop_app_info_get_string(application.get(), G_KEY_FILE_DESKTOP_KEY_PATH), g_free);
  LaunchSetup setup{path && *path ? nullptr : home.c_str()};
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib forks twice and collects the
  // intermediate process itself: the application is adopted by init (or
  // the session's reaper) and never waits as this process's zombie.
  auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL |
                                        G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  GError* error = nullptr;
  g_desktop_app_info_launch_uris_as_manager(application.get(), nullptr, context.get(), flags,
                                            setUpLaunchedProcess, &setup, nullptr, nullptr, &error);
  // An application that does not start is for the user to start.
  g_clear_error(&error);
}

}  // namespace

TargetApplicationControl systemTargetApplication(const Environment& environment,
                                                 DesktopFileTrust trust) {
  TargetApplicationControl control;
  control.runningInstances = [trust] {
    std::vector<pid_t> instances = applicationInstances(
        runningProcesses(), applicationIdentity(trust), ::getuid(), ::getpid());
    return std::vector<int>(instances.begin(), instances.end());
  };
  control.requestQuit = [](int pid) {
    // 0 and negative ids would signal whole process groups.
    if (pid > 0) ::kill(pid, SIGTERM);
  };
  control.sleep = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
  control.launch = [environment, trust] { launchDetached(environment, trust); };
  return control;
}

}  // namespace vesk::platform
