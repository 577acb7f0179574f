#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes. Its name holds Chinese characters
// and a space, as merchants' paths do.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path`, creating its parent directories.
void writeFile(const std::filesystem::path& path, std::string_view content);

// The whole content of `path`; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

}  // namespace vesk::testing
