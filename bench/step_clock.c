/* Step times of one installer run, seen from outside: loaded with
 * LD_PRELOAD, it notes the time of the first system call that marks the
 * start of each step of the run, and at exit appends one line per step,
 * "<name> <nanoseconds since the epoch>", to the file named by
 * VESK_STEP_CLOCK_FILE. The installer's own code, log and report are not
 * changed for this; only scripts/benchmark.sh loads it.
 *
 *   backup    the backup directory is created (its name holds
 *             "-vesk-before-zovizod-"); everything before it is the
 *             start-up and the package check
 *   snapshot  the snapshot file is named ("-non-vesk-snapshot-")
 *   copy      the first file created after the snapshot: the package copy
 *             (what lies between, moving or removing the agents and skills
 *             and the legacy cleanup, belongs to the backup step)
 *   projects  the first directory named "project" is created
 *   verify    the write probe of the verification (".vesk-write-test")
 *   exit      the process ends
 *
 * Only the first call of each kind counts, and a process that marked
 * nothing (a wrapper such as /usr/bin/time) writes nothing. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

enum { kBackup, kSnapshot, kCopy, kProjects, kVerify, kSteps };
static const char* const kNames[kSteps] = {"backup", "snapshot", "copy", "projects", "verify"};
static long long marks[kSteps];

static long long now_ns(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static void mark(int step) {
  if (marks[step] == 0) marks[step] = now_ns();
}

static int holds(const char* path, const char* part) {
  return path != NULL && strstr(path, part) != NULL;
}

static int named(const char* path, const char* name) {
  if (path == NULL) return 0;
  const char* slash = strrchr(path, '/');
  return strcmp(slash == NULL ? path : slash + 1, name) == 0;
}

static void created(const char* path, int flags) {
  int creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  if (!creates) return;
  if (marks[kSnapshot] != 0) mark(kCopy);
  if (holds(path, ".vesk-write-test")) mark(kVerify);
}

static void named_entry(const char* path) {
  if (holds(path, "-non-vesk-snapshot-")) mark(kSnapshot);
  if (holds(path, ".vesk-write-test")) mark(kVerify);
}

static void made_directory(const char* path) {
  if (holds(path, "-vesk-before-zovizod-")) mark(kBackup);
  if (named(path, "project")) mark(kProjects);
}

__attribute__((destructor)) static void write_marks(void) {
  const char* file = getenv("VESK_STEP_CLOCK_FILE");
  int any = 0;
  for (int step = 0; step < kSteps; ++step) any |= marks[step] != 0;
  if (file == NULL || !any) return;
  char text[512];
  int length = 0;
  for (int step = 0; step < kSteps; ++step) {
    if (marks[step] != 0) {
      length += snprintf(text + length, sizeof text - (size_t)length, "%s %lld\n", kNames[step],
                         marks[step]);
    }
  }
  length += snprintf(text + length, sizeof text - (size_t)length, "exit %lld\n", now_ns());
  long fd = syscall(SYS_openat, AT_FDCWD, file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  syscall(SYS_write, fd, text, (size_t)length);
  syscall(SYS_close, fd);
}

#define NEXT(name)                                                          \
  static __typeof__(&name) next_##name = NULL;                             \
  if (next_##name == NULL) next_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

static mode_t mode_argument(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

/* One body for open, open64, openat and openat64; the last two take a
 * directory first (`before` and `passed`, empty for the first two). */
#define COMMA ,
#define OPEN_WRAPPER(name, before, passed)                  \
  int name(before const char* path, int flags, ...) {       \
    NEXT(name);                                             \
    va_list arguments;                                      \
    va_start(arguments, flags);                             \
    mode_t mode = mode_argument(flags, arguments);          \
    va_end(arguments);                                      \
    created(path, flags);                                   \
    return next_##name(passed path, flags, mode);           \
  }

OPEN_WRAPPER(open, , )
OPEN_WRAPPER(open64, , )
OPEN_WRAPPER(openat, int directory COMMA, directory COMMA)
OPEN_WRAPPER(openat64, int directory COMMA, directory COMMA)

int mkdir(const char* path, mode_t mode) {
  NEXT(mkdir);
  made_directory(path);
  return next_mkdir(path, mode);
}

int mkdirat(int directory, const char* path, mode_t mode) {
  NEXT(mkdirat);
  made_directory(path);
  return next_mkdirat(directory, path, mode);
}

int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) {
  NEXT(linkat);
  named_entry(to);
  return next_linkat(fromDirectory, from, toDirectory, to, flags);
}

int rename(const char* from, const char* to) {
  NEXT(rename);
  named_entry(to);
  return next_rename(from, to);
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
  NEXT(renameat);
  named_entry(to);
  return next_renameat(fromDirectory, from, toDirectory, to);
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
              unsigned int flags) {
  NEXT(renameat2);
  named_entry(to);
  return next_renameat2(fromDirectory, from, toDirectory, to, flags);
}
