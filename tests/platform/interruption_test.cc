#include "platform/interruption.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace vesk::platform {
namespace {

TEST(InterruptionTest, SignalsLeaveANoteInsteadOfEndingTheProcess) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // In a child, so the test process keeps its own dispositions.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      catchInterruptions();
      if (interruptionRequested()) ::_exit(1);
      ::raise(signal);
      ::raise(SIGTERM);  // a second signal does not replace the first
      ::_exit(interruptingSignal() == signal ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << signal << " ended the process";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "signal " << signal;
  }
}

TEST(InterruptionTest, ABlockedReadReturnsWhenASignalArrives) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    catchInterruptions();
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) ::_exit(3);
    // The parent signals us while we wait on a pipe nobody writes to.
    char byte;
    ssize_t got = ::read(pipeEnds[0], &byte, 1);
    ::_exit(got < 0 && errno == EINTR && interruptionRequested() ? 0 : 4);
  }
  ::usleep(100 * 1000);
  ::kill(child, SIGHUP);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vesk::platform
