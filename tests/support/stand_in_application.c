/* A stand-in for the desktop application in tests. It announces itself by
 * creating "instances/<pid>" in the directory of its program file and keeps
 * running. Every quit request (SIGTERM) appends one byte to
 * "instances/<pid>.quit"; the stand-in then exits, unless a file named
 * "ignore-quit" lies next to its program: then it keeps running, as an
 * application that refuses to quit or takes long to save would. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static volatile sig_atomic_t quitRequested = 0;

static void onQuitRequest(int signal) {
  (void)signal;
  quitRequested = 1;
}

int main(void) {
  char directory[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", directory, sizeof directory - 1);
  if (length <= 0) return 1;
  directory[length] = '\0';
  *strrchr(directory, '/') = '\0';

  sigset_t blocked, waiting;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigprocmask(SIG_BLOCK, &blocked, &waiting);
  sigdelset(&waiting, SIGTERM);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = onQuitRequest;
  sigaction(SIGTERM, &action, NULL);

  char path[PATH_MAX + 64], announced[PATH_MAX + 64], quits[PATH_MAX + 64], ignore[PATH_MAX + 64];
  snprintf(path, sizeof path, "%s/instances/%d.tmp", directory, (int)getpid());
  snprintf(announced, sizeof announced, "%s/instances/%d", directory, (int)getpid());
  snprintf(quits, sizeof quits, "%s/instances/%d.quit", directory, (int)getpid());
  snprintf(ignore, sizeof ignore, "%s/ignore-quit", directory);
  int file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) return 1;
  close(file);
  /* Announced in one step, so a reader never sees a half-started instance. */
  if (rename(path, announced) != 0) return 1;

  for (;;) {
    sigsuspend(&waiting);
    if (!quitRequested) continue;
    quitRequested = 0;
    int noted = open(quits, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (noted >= 0) {
      if (write(noted, "q", 1) < 0) { /* the count is only a note */
      }
      close(noted);
    }
    if (access(ignore, F_OK) != 0) return 0;
  }
}
