/*
 * Tests how the platform layer decides which running processes are instances of a desktop
 * application. It covers matching unit names against an application id, recognising generic
 * interpreters and launchers, ranking the evidence one process gives (desktop unit, launching
 * desktop file, program file), and the final list applicationInstances returns for one user.
 * Processes are hand-built ProcessIdentity records owned by uid 1000 and placed in another
 * application's scope, so each case changes only the fields it tests. korvo() builds the identity
 * that every case is matched against.
 */
#include "platform/application_instances.h"

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

TEST(UnitBelongsToApplication, FollowsTheDesktopUnitNaming) {
  struct Case {
    const char* unit;
    bool belongs;
  } cases[] = {
      {"app-gnome-app.korvo.vuvo-1234.scope", true},
      {"app-app.korvo.vuvo-k3Fq9.scope", true},
      {"app-flatpak-app.korvo.vuvo-88.scope", true},
      {"app-KDE-app.korvo.vuvo@a1b2.service", true},
      {"app-app.korvo.vuvo@a1b2.service", true},
      {"app-app.korvo.vuvo.service", true},
      {"app-gnome-app.korvo.vuvo-1234.service", true},
      {"app-gnome-app\\x2ekorvo\\x2evuvo-7.scope", true},
      // Another application, or ours only by a prefix or a suffix.
      {"app-gnome-org.gnome.Terminal-1234.scope", false},
      {"app-gnome-app.korvo.vuvo.helper-1234.scope", false},
      {"app-gnome-my.app.korvo.vuvo-1234.scope", false},
      {"app-gnome-x-app.korvo.vuvo-1234.scope", false},
      // A scope always ends in its random part.
      {"app-gnome-app.korvo.vuvo.scope", false},
      // Not an application unit at all.
      {"run-r3c1.scope", false},
      {"app.slice", false},
      {"app-app.korvo.vuvo-1.slice", false},
      {"session-2.scope", false},
  };
  // From the cases: the whole id must be one dash-delimited field after "app-", with at most one
  // extra field before it. It is followed by a dash and a random part, an "@" instance, or
  // nothing, before ".scope" or ".service". A scope needs the random part, "\x2e" counts as a dot,
  // and ".slice" units never match.
  for (const Case& c : cases) {
    EXPECT_EQ(unitBelongsToApplication(c.unit, "app.korvo.vuvo"), c.belongs) << c.unit;
  }
  // An id holding a dash is written escaped.
  EXPECT_TRUE(unitBelongsToApplication("app-gnome-korvo\\x2dvuvo-12.scope", "korvo-vuvo"));
}

TEST(IsGenericProgram, KnowsShellsInterpretersAndLaunchers) {
  struct Case {
    const char* program;
    bool generic;
  } cases[] = {
      {"/usr/bin/sh", true},
      {"/usr/bin/dash", true},
      {"/usr/bin/env", true},
      {"/usr/bin/python3", true},
      {"/usr/bin/python3.11", true},
      {"/usr/bin/perl5.36.0", true},
      {"/usr/bin/node", true},
      {"/opt/Korvo/electron", true},
      {"/usr/bin/flatpak", true},
      {"/usr/lib/jvm/bin/java", true},
      {"/usr/bin/electron-25", true},
      {"/opt/Korvo Vuvo/korvo", false},
      {"/usr/bin/shotwell", false},
      {"/usr/bin/environment-tool", false},
      {"/usr/bin/python-korvo", false},
      {"/opt/korvo/korvo.AppImage", false},
  };
  // Only the file name counts, which is why "/opt/Korvo/electron" is generic. Version suffixes
  // such as "python3.11", "perl5.36.0" and "electron-25" still match. Names that merely start the
  // same way, such as "shotwell", "environment-tool" and "python-korvo", do not.
  for (const Case& c : cases) EXPECT_EQ(isGenericProgram(c.program), c.generic) << c.program;
}

// The user whose instances are wanted; processes owned by any other uid are left out.
constexpr uid_t kUser = 1000;
// The caller's own pid, which never appears among the instances.
constexpr pid_t kSelf = 500;
// The desktop file in the user's data home. It is also the first desktop file that korvo() lists.
constexpr const char* kOurDesktopFile = "/home/u/.local/share/applications/app.korvo.vuvo.desktop";
// A unified-hierarchy cgroup line ("0::" plus a path) ending in our application's scope.
constexpr const char* kOurScope =
    "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-app.korvo.vuvo-7.scope\n";
// The default cgroup for process(), so a process has no unit evidence unless a case sets cgroups
// itself.
constexpr const char* kTerminalScope =
    "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
    "app-gnome-org.gnome.Terminal-9.scope\n";

// The application's identity: its id, the desktop files it may be launched from, and its program.
// nullopt means it has no program file to recognise it by.
ApplicationIdentity korvo(std::optional<std::filesystem::path> program) {
  return {"app.korvo.vuvo",
          {kOurDesktopFile, "/usr/share/applications/app.korvo.vuvo.desktop"},
          std::move(program)};
}

// pid, parent and program vary per case; uid and cgroups are fixed to our user and the terminal
// scope. A null program leaves the program unset, which counts as unknown.
ProcessIdentity process(pid_t pid, pid_t parent, const char* program) {
  ProcessIdentity identity;
  identity.pid = pid;
  identity.parentPid = parent;
  identity.uid = kUser;
  identity.cgroups = kTerminalScope;
  if (program != nullptr) identity.program = program;
  return identity;
}

TEST(InstanceEvidence, DesktopUnitThenLaunchedDesktopFileThenProgramFile) {
  ProcessIdentity inScope = process(10, 1, "/usr/bin/python3.11");
  // Only the "0::" line places the process; a preceding v1 line such as "12:pids:/" does not hide
  // it.
  inScope.cgroups = std::string("12:pids:/\n") + kOurScope;
  inScope.launchedDesktopFile = kOurDesktopFile;
  ProcessIdentity launched = process(11, 1, "/usr/bin/dash");
  // The ".." form still refers to /usr/share/applications/app.korvo.vuvo.desktop, one of the
  // identity's files, and it counts.
  launched.launchedDesktopFile = "/usr/share/applications/../applications/app.korvo.vuvo.desktop";
  ProcessIdentity elsewhere = process(12, 1, "/usr/bin/dash");
  // The file name matches but the directory does not, so a desktop file is matched by its whole
  // path.
  elsewhere.launchedDesktopFile = "/tmp/copy/app.korvo.vuvo.desktop";
  ProcessIdentity otherApplication = process(13, 1, "/usr/bin/dash");
  otherApplication.launchedDesktopFile = "/usr/share/applications/org.gnome.Terminal.desktop";
  ProcessIdentity exited = process(14, 1, "/opt/korvo/korvo");
  // A zombie gives no evidence, even though its program matches exactly.
  exited.zombie = true;
  ProcessIdentity subgroup = process(15, 1, "/usr/bin/perl");
  // A cgroup nested below our scope still counts as being in the desktop unit.
  subgroup.cgroups = std::string("0::/user.slice/app.slice/app-app.korvo.vuvo-x.scope/helpers\n");

  struct Case {
    const char* name;
    ProcessIdentity process;
    InstanceEvidence evidence;
  } cases[] = {
      {"in the unit, marked and generic", inScope, InstanceEvidence::desktopUnit},
      {"below the unit", subgroup, InstanceEvidence::desktopUnit},
      {"started from our desktop file", launched, InstanceEvidence::launchedDesktopFile},
      {"a desktop file of that name elsewhere", elsewhere, InstanceEvidence::none},
      {"another application's desktop file", otherApplication, InstanceEvidence::none},
      {"our program", process(16, 1, "/opt/korvo/korvo"), InstanceEvidence::programFile},
      {"another program", process(17, 1, "/opt/korvo/korvo-helper"), InstanceEvidence::none},
      {"program unknown", process(18, 1, nullptr), InstanceEvidence::none},
      {"exited", exited, InstanceEvidence::none},
  };
  for (const Case& c : cases) {
    // The cases fix the ranking. inScope has both unit and launch evidence and reports
    // desktopUnit, even with a generic program. Program evidence needs the exact path, so
    // "korvo-helper" and an unknown program give none.
    EXPECT_EQ(instanceEvidence(c.process, korvo("/opt/korvo/korvo")), c.evidence) << c.name;
  }
}

TEST(ApplicationInstances, OnlyTheUsersOwnTopmostProcessesOfTheApplication) {
  ProcessIdentity launcher = process(20, 1, "/usr/bin/dash");
  launcher.launchedDesktopFile = kOurDesktopFile;
  ProcessIdentity started = process(21, 20, "/opt/korvo/korvo");  // the launcher's child
  started.launchedDesktopFile = kOurDesktopFile;
  ProcessIdentity helper = process(22, 21, "/opt/korvo/korvo");  // korvo's renderer
  helper.launchedDesktopFile = kOurDesktopFile;
  ProcessIdentity fileServer = process(23, 21, "/opt/korvo/korvo.AppImage");
  fileServer.launchedDesktopFile = kOurDesktopFile;
  ProcessIdentity otherUsers = process(30, 1, "/opt/korvo/korvo");
  otherUsers.uid = 1001;
  ProcessIdentity ourselves = process(kSelf, 1, "/opt/korvo/korvo");
  ourselves.launchedDesktopFile = kOurDesktopFile;
  ProcessIdentity scoped = process(40, 1, "/usr/bin/python3");
  scoped.cgroups = kOurScope;

  std::vector<ProcessIdentity> processes = {launcher,
                                            started,
                                            helper,
                                            fileServer,
                                            otherUsers,
                                            ourselves,
                                            scoped,
                                            process(41, 1, "/opt/korvo/korvo"),
                                            process(42, 1, "/usr/bin/python3")};
  // Traced: 22 and 23 are children of 21 and are dropped. 21 stays although its parent 20, which
  // runs the generic dash, is listed. 30 belongs to uid 1001 and 500 is the caller. 40 counts
  // through its scope despite running python3, 41 counts by its program, and 42 has no evidence.
  EXPECT_EQ(applicationInstances(processes, korvo("/opt/korvo/korvo"), kUser, kSelf),
            (std::vector<pid_t>{20, 21, 40, 41}));
}

TEST(ApplicationInstances, ProcessKnownOnlyByAGenericProgramIsNeverListed) {
  // The application runs as "python3 korvo.py": its identity has no
  // program, so a python3 started from a terminal is not taken for it.
  std::vector<ProcessIdentity> processes = {process(50, 1, "/usr/bin/python3"),
                                            process(51, 1, "/usr/bin/python3")};
  // With no program in the identity, program evidence is impossible. Both processes sit in the
  // terminal scope with no desktop file, so nothing is left to list them by.
  EXPECT_TRUE(applicationInstances(processes, korvo(std::nullopt), kUser, kSelf).empty());
}

}  // namespace
}  // namespace vesk::platform
