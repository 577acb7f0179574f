/*
 * Builds each PlatformError message in one form: operation, quoted visible path, colon, reason.
 * The error code is kept when the failure came as one.
 */
#include "platform/platform_error.h"

#include <cerrno>

#include "platform/unicode.h"

namespace vesk::platform {
namespace {

std::string describe(std::string_view operation, const std::filesystem::path& path,
                     std::string_view reason) {
  std::string text(operation);
  text += " ";
  // The path is quoted even when plain, giving e.g. remove "/home/a/x": Permission denied.
  text += visibleForm(path.string(), Quotes::always);
  text += ": ";
  text += reason;
  return text;
}

}  // namespace

PlatformError::PlatformError(std::string_view operation, const std::filesystem::path& path,
                             std::string_view reason)
    : std::runtime_error(describe(operation, path, reason)) {}

PlatformError::PlatformError(std::string_view operation, const std::filesystem::path& path,
                             std::error_code error)
    : std::runtime_error(describe(operation, path, error.message())), code_(error) {}

// Must run right after the failed call, before anything else can change errno.
std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

}  // namespace vesk::platform
