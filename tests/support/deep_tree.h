#pragma once

#include <filesystem>

namespace vesk::testing {

// Directories nested below `root` until a path is longer than the system
// accepts, with one file at the bottom. Built and removed one level at a
// time through descriptors, since no single path reaches the bottom; the
// object removes what it built when it goes.
class DeepTree {
 public:
  explicit DeepTree(const std::filesystem::path& root);
  ~DeepTree();
  DeepTree(const DeepTree&) = delete;
  DeepTree& operator=(const DeepTree&) = delete;

  // The first path of the chain that is too long.
  const std::filesystem::path& tooLong() const { return tooLong_; }

 private:
  std::filesystem::path root_;
  int depth_ = 0;
  std::filesystem::path tooLong_;
};

}  // namespace vesk::testing
