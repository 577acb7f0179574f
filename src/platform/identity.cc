#include "platform/identity.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform_error.h"

namespace vesk::platform {
namespace {

std::filesystem::path userLabel(uid_t user) { return "uid " + std::to_string(user); }

struct Groups {
  gid_t primary;
  std::vector<gid_t> all;
};

// The user's groups as the user database has them; only `fallback` for a
// user it does not know (an account made by hand or by a directory service
// that is not reachable now).
Groups groupsOf(uid_t user, gid_t fallback) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return {fallback, {fallback}};
  }
  std::vector<gid_t> groups(32);
  for (;;) {
    int count = static_cast<int>(groups.size());
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) >= 0) {
      groups.resize(static_cast<size_t>(count));
      return {found->pw_gid, groups};
    }
    groups.resize(static_cast<size_t>(count) > groups.size() ? static_cast<size_t>(count)
                                                             : groups.size() * 2);
  }
}

// Calls `each` with the user database's entry for `user`, if it has one.
void withUserEntry(uid_t user, const std::function<void(const struct passwd&)>& each) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    each(*found);
  }
}

}  // namespace

std::optional<FileOwner> ownerOf(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileOwner{status.st_uid, status.st_gid};
}

bool runningAsRoot() { return ::geteuid() == 0; }

uid_t userID() { return ::geteuid(); }

std::optional<std::string> userName(uid_t user) {
  std::optional<std::string> name;
  withUserEntry(user, [&](const struct passwd& entry) {
    if (entry.pw_name != nullptr) name = entry.pw_name;
  });
  return name;
}

std::optional<std::filesystem::path> userHome(uid_t user) {
  std::optional<std::filesystem::path> home;
  withUserEntry(user, [&](const struct passwd& entry) {
    if (entry.pw_dir != nullptr && entry.pw_dir[0] == '/') home = entry.pw_dir;
  });
  return home;
}

void becomeUser(uid_t user, gid_t group) {
  Groups groups = groupsOf(user, group);
  if (::setgroups(groups.all.size(), groups.all.data()) != 0) {
    throw PlatformError("set the groups of", userLabel(user), lastError());
  }
  if (::setresgid(groups.primary, groups.primary, groups.primary) != 0) {
    throw PlatformError("set the group of", userLabel(user), lastError());
  }
  if (::setresuid(user, user, user) != 0) {
    throw PlatformError("set the user of", userLabel(user), lastError());
  }
  uid_t real = 0, effective = 0, saved = 0;
  ::getresuid(&real, &effective, &saved);
  // Asking for root's ids back must fail now (a group the user has anyway
  // proves nothing).
  if (real != user || effective != user || saved != user || ::setuid(0) == 0 ||
      (groups.primary != 0 && ::setgid(0) == 0)) {
    throw PlatformError("give up root for", userLabel(user),
                        std::make_error_code(std::errc::operation_not_permitted));
  }
}

}  // namespace vesk::platform
