#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vesk::testing {

// Why this process cannot make mounts of its own, or empty when it can. The
// first call moves the process into a private mount namespace, so that the
// tests' mounts are invisible to the rest of the machine and vanish with the
// process even when it dies before a guard could unmount them.
std::string mountingUnavailable();

// A mount over an existing directory, unmounted when the guard goes (lazily
// if something still holds it busy). Declare it after the TempDir that holds
// the mount point, so it goes first.
class ScopedMount {
 public:
  // A tmpfs of `bytes` (rounded up to whole pages by the kernel) at `at`.
  static ScopedMount tmpfs(const std::filesystem::path& at, std::uint64_t bytes);
  // `path` itself, bound onto itself and made read-only: even root cannot
  // change anything below it, which file modes alone do not achieve.
  static ScopedMount readOnlyBind(const std::filesystem::path& path);
  // The directory `source` bound onto the directory `at`: `at` then leads
  // to `source` itself.
  static ScopedMount bind(const std::filesystem::path& source, const std::filesystem::path& at);

  ScopedMount(ScopedMount&& other) noexcept;
  ScopedMount& operator=(ScopedMount&&) = delete;
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;
  ~ScopedMount();

 private:
  explicit ScopedMount(std::filesystem::path at) : at_(std::move(at)) {}
  std::filesystem::path at_;
};

// Bytes an unprivileged writer may still allocate on the file system that
// holds `path` (statvfs).
std::uint64_t freeBytes(const std::filesystem::path& path);

// Bytes the file system has allocated to the regular files below `root`, as
// their block counts say (a tmpfs allocates whole pages).
std::uint64_t allocatedBytes(const std::filesystem::path& root);

// Creates `file` (on the file system of `path`) allocated so large that
// exactly `bytes` stay free; throws when less than that is free already.
void fillLeaving(const std::filesystem::path& file, std::uint64_t bytes);

}  // namespace vesk::testing
