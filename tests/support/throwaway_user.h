#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace vesk::testing {

// Why this process cannot make throwaway users (it is not root, useradd is
// missing, or root here cannot change identity), or empty when it can.
std::string throwawayUsersUnavailable();

// A user of the user database made for one test (useradd, with a group of
// its own name and no home of its own), removed with its group when the
// object goes. Its name is unique on the machine; the user database names
// `home` as its home, which is not created.
class ThrowawayUser {
 public:
  explicit ThrowawayUser(const std::filesystem::path& home = "/nonexistent");
  ~ThrowawayUser();
  ThrowawayUser(const ThrowawayUser&) = delete;
  ThrowawayUser& operator=(const ThrowawayUser&) = delete;

  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

 private:
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace vesk::testing
