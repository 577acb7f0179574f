#pragma once

// Which running processes are instances of a desktop application. Pure: the
// processes come from runningProcesses() or a test.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_identity.h"

namespace vesk::platform {

// How the desktop knows the application.
struct ApplicationIdentity {
  // The desktop file id without ".desktop", e.g. "app.korvo.vuvo".
  std::string applicationID;
  // Where its desktop file may stand: "<id>.desktop" in the "applications"
  // directory of each XDG data directory.
  std::vector<std::filesystem::path> desktopFiles;
  // The program its Exec line starts, resolved and with links followed; none
  // when it has none, or when that program is a shell, an interpreter or a
  // launcher that runs many other things too.
  std::optional<std::filesystem::path> program;
};

// Why a process counts as an instance, strongest evidence first.
enum class InstanceEvidence {
  none,
  // The systemd unit the desktop started it in is named after the
  // application.
  desktopUnit,
  // GLib started it from the application's desktop file.
  launchedDesktopFile,
  // It runs the application's own program file.
  programFile,
};

// The evidence that `process` belongs to `application`, checked in the order
// above; none for a process that has exited.
InstanceEvidence instanceEvidence(const ProcessIdentity& process,
                                  const ApplicationIdentity& application);

// The instances among `processes` to ask to quit, in pid order: those of
// user `uid` other than `self` with some evidence, without the helpers that
// an instance started itself (an instance's child that runs a program of its
// own is the instance's to end; a launcher's child is the application).
std::vector<pid_t> applicationInstances(const std::vector<ProcessIdentity>& processes,
                                        const ApplicationIdentity& application, uid_t uid,
                                        pid_t self);

// Whether a systemd unit named `unit` (e.g. "app-gnome-app.korvo.vuvo-1234.scope")
// was started for the application `applicationID`: "app-[<launcher>-]<id>-<random>.scope"
// or "app-[<launcher>-]<id>[@<random>].service", the id written with
// systemd's "\xNN" escapes.
bool unitBelongsToApplication(std::string_view unit, std::string_view applicationID);

// Whether `program` (by its file name) is a shell, an interpreter or a
// launcher: running it says nothing about which application runs.
bool isGenericProgram(const std::filesystem::path& program);

}  // namespace vesk::platform
