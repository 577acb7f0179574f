#pragma once

#include <stdexcept>
#include <string>

namespace vesk::restore {

// A restore that cannot go on for a reason of its own (no such account or
// backup, a backup that cannot tell what was there, the account held by
// another run). Its message is what the tool prints on standard error.
class RestoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command line the tool does not understand; it exits with kExitUsage.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The tool's exit statuses.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNotConfirmed = 3;

}  // namespace vesk::restore
