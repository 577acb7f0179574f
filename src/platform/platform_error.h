#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace vesk::platform {

// A failure reported by the operating system or a platform service (file
// system, JSON parser). Its description names the operation, the path and the
// reason, e.g. `remove "/home/a/x": Permission denied`, because it is shown to
// the user verbatim in the failure alert and the log: the path in quotes in
// its visible form (a line feed in a name never starts a log entry), the
// reason as given, so a reason that quotes outside text must be made visible
// by whoever words it.
class PlatformError : public std::runtime_error {
 public:
  PlatformError(std::string_view operation, const std::filesystem::path& path,
                std::string_view reason);
  PlatformError(std::string_view operation, const std::filesystem::path& path,
                std::error_code error);

  const std::error_code& code() const noexcept { return code_; }

 private:
  std::error_code code_;
};

// The errno of the last failed system call as an error_code.
std::error_code lastError();

}  // namespace vesk::platform
