/* Crash injection for the crash-consistency tests: loaded with LD_PRELOAD
 * into the installer, it counts every libc call that changes the disk and
 * kills the process with SIGKILL just before the N-th one
 * (VESK_CRASH_AT=N). Only the calls the program's main thread makes count,
 * and a write, truncation or change of times or mode only when it goes to a
 * regular file or a folder: library threads (GLib's worker waking its main
 * loop through an eventfd, for one) write at moments that depend on how
 * busy the machine is, and a count that moved with them would move every
 * crash point with it from one run to the next. With VESK_CRASH_SIGNAL=S as
 * well, it sends signal S instead (SIGINT, SIGTERM or SIGHUP, as a person
 * or a session would) and lets the call go ahead, so the installer's own
 * handling of the signal decides what happens next. With
 * VESK_CRASH_COUNT_FILE set, the number of such calls is written there when
 * the process exits normally, so a first run can tell the harness how many
 * crash points there are; with VESK_CRASH_TRACE_FILE set, each counted call
 * is written there as a line, "<number> <call> <path>" (a folder's removal
 * as "rmdir", whichever call made it; a name relative to a folder's
 * descriptor with that folder's path), so a test can choose points by what
 * the program does there. With
 * VESK_HOOK_AFTER and VESK_HOOK_COMMAND set, the command runs (through
 * /bin/sh, while the installer waits) right after the first rename or link
 * whose destination name holds VESK_HOOK_AFTER: the way for a test to act
 * as the application writing into the account at an exact point of the run.
 * The installer's own code is not changed for this. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long crash_at = -1;
static int crash_signal = SIGKILL;
static long calls = 0;
static int configured = 0;
static pid_t program = 0;
static long trace = -1;

/* Raw system calls here and in what follows, so that nothing the preload
 * library does for itself is counted. */
__attribute__((constructor)) static void configure(void) {
  if (configured) return;
  configured = 1;
  program = getpid();
  const char* at = getenv("VESK_CRASH_AT");
  if (at != NULL && *at != '\0') crash_at = atol(at);
  const char* named = getenv("VESK_CRASH_SIGNAL");
  if (named != NULL && *named != '\0') crash_signal = atoi(named);
  const char* traced = getenv("VESK_CRASH_TRACE_FILE");
  if (traced != NULL && *traced != '\0') {
    trace = syscall(SYS_openat, AT_FDCWD, traced, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
}

static void trace_call(const char* call, int directory, const char* name, int fd) {
  /* The path a call names, as far as it can be told: the folder of a
   * descriptor-relative name, or what a descriptor stands for. */
  char where[512] = "";
  int relative = name != NULL && name[0] != '/' && directory != AT_FDCWD;
  int described = relative ? directory : name == NULL ? fd : -1;
  if (described >= 0) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", described);
    long length = syscall(SYS_readlinkat, AT_FDCWD, link, where, sizeof where - 1);
    if (length > 0) where[length] = '\0';
  }
  char line[1024];
  int length = snprintf(line, sizeof line, "%ld %s %s%s%s\n", calls, call, where,
                        relative ? "/" : "", name == NULL ? "" : name);
  if (length > (int)sizeof line - 1) length = (int)sizeof line - 1;
  syscall(SYS_write, trace, line, (size_t)length);
}

/* Counts one call of the main thread: `name` is the path it names
 * (relative to the folder `directory`), or NULL with the descriptor `fd` it
 * works on (-1 for none). */
static void count_call(const char* call, int directory, const char* name, int fd) {
  configure();
  /* A fork's child (the launcher of another program) counts nothing. */
  if (syscall(SYS_gettid) != program || getpid() != program) return;
  calls++;
  if (trace >= 0) trace_call(call, directory, name, fd);
  if (crash_at > 0 && calls == crash_at) syscall(SYS_kill, getpid(), crash_signal);
}

#define count_mutation(name) count_call(__func__, AT_FDCWD, name, -1)
#define count_at(directory, name) count_call(__func__, directory, name, -1)

/* A call through a descriptor counts only where it reaches the disk. */
static void count_on_descriptor(const char* call, int fd) {
  struct stat status;
  if (syscall(SYS_fstat, fd, &status) != 0) return;
  if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) count_call(call, AT_FDCWD, NULL, fd);
}

#define count_descriptor(fd) count_on_descriptor(__func__, fd)

__attribute__((destructor)) static void report_count(void) {
  const char* file = getenv("VESK_CRASH_COUNT_FILE");
  if (file == NULL || getpid() != program) return;
  char text[32];
  int length = snprintf(text, sizeof text, "%ld\n", calls);
  long fd = syscall(SYS_openat, AT_FDCWD, file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  syscall(SYS_write, fd, text, (size_t)length);
  syscall(SYS_close, fd);
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

/* Runs the hook once, after a successful call that gave `name` to an entry. */
static void after_naming(int result, const char* name) {
  static int fired = 0;
  const char* after = getenv("VESK_HOOK_AFTER");
  const char* command = getenv("VESK_HOOK_COMMAND");
  if (result != 0 || fired || after == NULL || *after == '\0' || command == NULL) return;
  if (name == NULL || strstr(name, after) == NULL) return;
  fired = 1;
  /* The shell and what it runs must not fire hooks of their own. */
  char copy[4096];
  snprintf(copy, sizeof copy, "%s", command);
  unsetenv("VESK_HOOK_AFTER");
  unsetenv("VESK_HOOK_COMMAND");
  if (system(copy) != 0) syscall(SYS_kill, getpid(), SIGKILL);
}

/* With VESK_TRACE_FILE set, each call that names an entry (created,
 * renamed, removed) appends "<call> <absolute path>" to that file, and each
 * syncfs appends "syncfs <path of its descriptor>": the order in which a
 * run makes its changes and makes them durable, for the power-loss test. */
static void trace_change(const char* call, int directory, const char* path) {
  const char* file = getenv("VESK_TRACE_FILE");
  if (file == NULL || path == NULL) return;
  char base[4096] = "";
  if (path[0] != '/') {
    char link[64];
    if (directory == AT_FDCWD) {
      snprintf(link, sizeof link, "/proc/self/cwd");
    } else {
      snprintf(link, sizeof link, "/proc/self/fd/%d", directory);
    }
    long length = syscall(SYS_readlinkat, AT_FDCWD, link, base, sizeof base - 1);
    base[length > 0 ? length : 0] = '\0';
  }
  char line[8192];
  int length = path[0] == '/' ? snprintf(line, sizeof line, "%s %s\n", call, path)
                              : snprintf(line, sizeof line, "%s %s/%s\n", call, base, path);
  if (length <= 0) return;
  if (length >= (int)sizeof line) length = (int)sizeof line - 1;
  /* Raw system calls, so the trace is neither counted nor traced itself. */
  long fd = syscall(SYS_openat, AT_FDCWD, file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  syscall(SYS_write, fd, line, (size_t)length);
  syscall(SYS_close, fd);
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int syncfs(int fd) {
  trace_change("syncfs", fd, "");
  return NEXT(syncfs)(fd);
}

static int creates(int flags) {
  return (flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

static mode_t mode_argument(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  if (creates(flags)) count_mutation(path);
  return NEXT(open)(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  if (creates(flags)) count_mutation(path);
  return NEXT(open64)(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  if (creates(flags)) {
    count_at(directory, path);
    trace_change("create", directory, path);
  }
  return NEXT(openat)(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  if (creates(flags)) count_at(directory, path);
  return NEXT(openat64)(directory, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
  count_mutation(path);
  return NEXT(creat)(path, mode);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  count_descriptor(fd);
  return NEXT(write)(fd, buffer, size);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  count_descriptor(fd);
  return NEXT(pwrite)(fd, buffer, size, offset);
}

ssize_t writev(int fd, const struct iovec* vector, int count) {
  count_descriptor(fd);
  return NEXT(writev)(fd, vector, count);
}

int rename(const char* from, const char* to) {
  count_mutation(to);
  trace_change("rename", AT_FDCWD, to);
  int result = NEXT(rename)(from, to);
  after_naming(result, to);
  return result;
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
  count_at(toDirectory, to);
  trace_change("rename-from", fromDirectory, from);
  trace_change("rename", toDirectory, to);
  int result = NEXT(renameat)(fromDirectory, from, toDirectory, to);
  after_naming(result, to);
  return result;
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
              unsigned int flags) {
  count_at(toDirectory, to);
  trace_change("rename-from", fromDirectory, from);
  trace_change("rename", toDirectory, to);
  int result = NEXT(renameat2)(fromDirectory, from, toDirectory, to, flags);
  after_naming(result, to);
  return result;
}

int unlink(const char* path) {
  count_mutation(path);
  trace_change("remove", AT_FDCWD, path);
  return NEXT(unlink)(path);
}

int unlinkat(int directory, const char* path, int flags) {
  count_call((flags & AT_REMOVEDIR) != 0 ? "rmdir" : "unlinkat", directory, path, -1);
  trace_change("remove", directory, path);
  return NEXT(unlinkat)(directory, path, flags);
}

int rmdir(const char* path) {
  count_call("rmdir", AT_FDCWD, path, -1);
  return NEXT(rmdir)(path);
}

int remove(const char* path) {
  count_mutation(path);
  return NEXT(remove)(path);
}

int mkdir(const char* path, mode_t mode) {
  count_mutation(path);
  int result = NEXT(mkdir)(path, mode);
  if (result == 0) trace_change("mkdir", AT_FDCWD, path);
  return result;
}

int mkdirat(int directory, const char* path, mode_t mode) {
  count_at(directory, path);
  int result = NEXT(mkdirat)(directory, path, mode);
  if (result == 0) trace_change("mkdir", directory, path);
  return result;
}

int chmod(const char* path, mode_t mode) {
  count_mutation(path);
  return NEXT(chmod)(path, mode);
}

int fchmod(int fd, mode_t mode) {
  count_descriptor(fd);
  return NEXT(fchmod)(fd, mode);
}

int fchmodat(int directory, const char* path, mode_t mode, int flags) {
  count_at(directory, path);
  return NEXT(fchmodat)(directory, path, mode, flags);
}

int symlink(const char* target, const char* path) {
  count_mutation(path);
  return NEXT(symlink)(target, path);
}

int symlinkat(const char* target, int directory, const char* path) {
  count_at(directory, path);
  return NEXT(symlinkat)(target, directory, path);
}

int link(const char* from, const char* to) {
  count_mutation(to);
  return NEXT(link)(from, to);
}

int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) {
  count_at(toDirectory, to);
  int result = NEXT(linkat)(fromDirectory, from, toDirectory, to, flags);
  if (result == 0) trace_change("link", toDirectory, to);
  after_naming(result, to);
  return result;
}

int ftruncate(int fd, off_t length) {
  count_descriptor(fd);
  return NEXT(ftruncate)(fd, length);
}

int futimens(int fd, const struct timespec times[2]) {
  count_descriptor(fd);
  return NEXT(futimens)(fd, times);
}

int utimensat(int directory, const char* path, const struct timespec times[2], int flags) {
  count_at(directory, path);
  return NEXT(utimensat)(directory, path, times, flags);
}

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t length,
                        unsigned int flags) {
  count_descriptor(out);
  return NEXT(copy_file_range)(in, inOffset, out, outOffset, length, flags);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (request == FICLONE) count_descriptor(fd);
  return NEXT(ioctl)(fd, request, argument);
}
