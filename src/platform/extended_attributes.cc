#include "platform/extended_attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/platform_error.h"

namespace vesk::platform {
namespace {

bool unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The attribute names of `fd`, NUL-separated; empty where there are none or
// the file system keeps none.
std::vector<char> attributeNames(int fd, const std::filesystem::path& from) {
  for (;;) {
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size <= 0) {
      if (size < 0 && !unsupported(errno)) {
        throw PlatformError("read extended attributes of", from, lastError());
      }
      return {};
    }
    std::vector<char> names(static_cast<size_t>(size));
    size = ::flistxattr(fd, names.data(), names.size());
    if (size >= 0) {
      names.resize(static_cast<size_t>(size));
      return names;
    }
    // The list grew between the two calls: ask again.
    if (errno != ERANGE) throw PlatformError("read extended attributes of", from, lastError());
  }
}

}  // namespace

void copyUserAttributes(int in, const std::filesystem::path& from, int out,
                        const std::filesystem::path& to) {
  std::vector<char> names = attributeNames(in, from);
  std::vector<char> value;
  for (size_t at = 0; at < names.size();) {
    std::string_view name(&names[at]);
    at += name.size() + 1;
    // Other namespaces hold the system's own data (security labels, access
    // lists) that a copy under the merchant's identity neither may nor
    // should set.
    if (!name.starts_with("user.")) continue;
    const std::string key(name);
    ssize_t size;
    for (;;) {
      size = ::fgetxattr(in, key.c_str(), nullptr, 0);
      if (size < 0) break;
      value.resize(static_cast<size_t>(size) + 1);
      size = ::fgetxattr(in, key.c_str(), value.data(), value.size());
      if (size >= 0 || errno != ERANGE) break;
    }
    if (size < 0) {
      if (errno == ENODATA) continue;  // removed meanwhile
      throw PlatformError("read extended attributes of", from, lastError());
    }
    if (::fsetxattr(out, key.c_str(), value.data(), static_cast<size_t>(size), 0) != 0) {
      if (unsupported(errno)) return;
      throw PlatformError("write extended attributes of", to, lastError());
    }
  }
}

}  // namespace vesk::platform
