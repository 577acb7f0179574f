/*
 * Builds a chain of 200-character directory names under root, one mkdirat and openat per level,
 * until the path string reaches PATH_MAX, then creates one file at the bottom; the destructor
 * takes it apart depth-first the same way.
 */
#include "support/deep_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace vesk::testing {
namespace {

const std::string kLevel(200, 'd');
constexpr const char* kBottomFile = "最深处.md";

void removeBelow(int directory, int levels) {
  if (levels > 0) {
    // The recursive call empties the child and closes its descriptor before unlinkat removes it
    // here; every call closes the descriptor it was given.
    removeBelow(::openat(directory, kLevel.c_str(), O_RDONLY | O_DIRECTORY), levels - 1);
    ::unlinkat(directory, kLevel.c_str(), AT_REMOVEDIR);
  } else {
    ::unlinkat(directory, kBottomFile, 0);
  }
  ::close(directory);
}

}  // namespace

DeepTree::DeepTree(const std::filesystem::path& root) : root_(root) {
  std::filesystem::create_directories(root);
  std::filesystem::path path = root;
  int directory = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  // Each level adds 201 bytes, the slash and the name, so the loop stops at the first path of
  // PATH_MAX bytes or more, with depth_ counting the levels made.
  while (path.string().size() < PATH_MAX) {
    ::mkdirat(directory, kLevel.c_str(), 0755);
    int next = ::openat(directory, kLevel.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(directory);
    directory = next;
    path /= kLevel;
    ++depth_;
  }
  ::close(::openat(directory, kBottomFile, O_WRONLY | O_CREAT, 0644));
  ::close(directory);
  tooLong_ = path;
}

DeepTree::~DeepTree() { removeBelow(::open(root_.c_str(), O_RDONLY | O_DIRECTORY), depth_); }

}  // namespace vesk::testing
