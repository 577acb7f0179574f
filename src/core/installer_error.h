#pragma once

#include <exception>
#include <string>

namespace vesk::core {

// The one kind of error the installer raises itself. Its message is the
// Chinese text the user sees in the failure alert.
class InstallerError : public std::exception {
 public:
  static constexpr const char* kDomain = "VESKInstaller";

  InstallerError(int code, std::string message) : code_(code), message_(std::move(message)) {}

  const char* domain() const noexcept { return kDomain; }
  int code() const noexcept { return code_; }
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int code_;
  std::string message_;
};

}  // namespace vesk::core
