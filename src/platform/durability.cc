#include "platform/durability.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "platform/file_descriptor.h"
#include "platform/platform_error.h"

namespace vesk::platform {

void syncFileSystemsOf(const std::vector<std::filesystem::path>& paths) {
  std::set<dev_t> synced;
  for (const std::filesystem::path& path : paths) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) throw PlatformError("sync", path, lastError());
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throw PlatformError("sync", path, lastError());
    if (!synced.insert(status.st_dev).second) continue;
    // One call for the whole file system: the run's copies, renames and
    // records all lie on it, and per-file calls would cost a round trip to
    // the disk for each of tens of thousands of files.
    if (::syncfs(fd.get()) != 0) throw PlatformError("sync", path, lastError());
  }
}

}  // namespace vesk::platform
