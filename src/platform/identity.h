#pragma once

// The process's user identity, and giving up root for another user's.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace vesk::platform {

struct FileOwner {
  uid_t user;
  gid_t group;
};

// The owner of `path` (links followed), or none when it cannot be read.
std::optional<FileOwner> ownerOf(const std::filesystem::path& path);

// Whether the process acts as root (effective user id 0).
bool runningAsRoot();

// The user id the process acts as (effective).
uid_t userID();

// The login name of `user` in the user database, or none.
std::optional<std::string> userName(uid_t user);

// The home directory of `user` in the user database, or none.
std::optional<std::filesystem::path> userHome(uid_t user);

// Takes the identity of `user` for good, in the order that leaves no
// privilege behind: supplementary groups (the user's groups in the user
// database, or only `group` for a user it does not know), then the group
// (the user's primary group, or `group`), then the user id, real,
// effective and saved alike. Throws PlatformError when a step fails or root
// could be taken back afterwards.
void becomeUser(uid_t user, gid_t group);

}  // namespace vesk::platform
