/*
 * Creates and removes system users for tests by running useradd and userdel in child processes,
 * and first checks whether this process may do so. Each command's output is discarded, and the
 * command is tried again while the user database is busy. A ThrowawayUser's constructor adds the
 * user and reads its ids back from the user database. Its destructor deletes the user, so the user
 * lasts as long as the object.
 */
#include "support/throwaway_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace vesk::testing {
namespace {

constexpr const char* kUserAdd = "/usr/sbin/useradd";
constexpr const char* kUserDel = "/usr/sbin/userdel";

// Runs `words` and waits; whether it exited with 0. Output goes nowhere.
bool runQuietly(std::vector<std::string> words) {
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    std::vector<char*> argv;
    // `words` is taken by value so the child can pass execv the non-const pointers it needs.
    // argv[0] must be a full path, because execv does not search PATH.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::freopen("/dev/null", "w", stdout);
    ::freopen("/dev/null", "w", stderr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  // The wait is retried while waitpid itself reports an error, so an interrupted wait does not
  // lose the child's status. An exec failure shows as exit code 127 and gives false.
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// useradd and userdel fail while another of them holds the user database's
// lock (a test running beside this one): they are tried again a while.
bool runPatiently(const std::vector<std::string>& words) {
  // At most 50 tries with 100 ms between them, about five seconds of waiting, before giving up.
  for (int tries = 0; tries < 50; ++tries) {
    if (runQuietly(words)) return true;
    ::usleep(100 * 1000);
  }
  return false;
}

}  // namespace

std::string throwawayUsersUnavailable() {
  if (::geteuid() != 0) return "needs root";
  if (!std::filesystem::exists(kUserAdd) || !std::filesystem::exists(kUserDel)) {
    return "needs useradd and userdel";
  }
  pid_t child = ::fork();
  if (child == 0) {
    // A child process, not this one, tries to switch to a fixed non-root group and user. A refusal
    // therefore shows up before any user is made, and this process keeps its identity.
    gid_t group = 65534;
    ::_exit(::setgroups(1, &group) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "this root cannot change identity";
  return {};
}

ThrowawayUser::ThrowawayUser(const std::filesystem::path& home) {
  static std::atomic<int> made{0};
  // The name joins the process id with a counter shared by all threads. For example, the second
  // user made by process 4321 is "vesk-t4321-2".
  name_ = "vesk-t" + std::to_string(::getpid()) + "-" + std::to_string(++made);
  if (!runPatiently({kUserAdd, "--no-create-home", "--user-group", "--home-dir", home.string(),
                     "--shell", "/usr/sbin/nologin", name_})) {
    throw std::runtime_error("useradd " + name_ + " failed");
  }
  struct passwd* entry = ::getpwnam(name_.c_str());
  // A throwing constructor gets no destructor call, so the user just added is deleted here before
  // throwing.
  if (entry == nullptr) {
    runPatiently({kUserDel, name_});
    throw std::runtime_error("no entry for " + name_);
  }
  uid_ = entry->pw_uid;
  gid_ = entry->pw_gid;
}

ThrowawayUser::~ThrowawayUser() { runPatiently({kUserDel, name_}); }

}  // namespace vesk::testing
