/*
 * Turns a directory tree into a sorted map from relative path to a string, so tests can compare
 * whole trees with one equality. treeContent records each entry's bytes, link target or a
 * directory marker. treeDetails puts each entry's mode and extended attributes, read without
 * following links, in front of that. withoutDirectories drops the directory markers.
 */
#include "support/tree_content.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "support/temp_dir.h"

namespace vesk::testing {

std::map<std::string, std::string> treeContent(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> content;
  // Errors end the walk instead of throwing, and entries not yet reached are left out.
  std::error_code error;
  if (!fs::exists(root, error)) return content;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::string relative = it->path().lexically_relative(root).string();
    // This is checked before is_directory, which follows links. A link to a directory is therefore
    // recorded as "-> target" and is not descended into.
    if (it->is_symlink()) {
      content[relative] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      content[relative] = "<dir>";
    } else {
      content[relative] = readFile(it->path());
    }
  }
  return content;
}

namespace {

std::string detailsOf(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return "<gone>";
  char mode[16];
  // Only the permission, setuid, setgid and sticky bits are kept, as four octal digits, e.g.
  // "0644" or "4755".
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  std::string details = S_ISLNK(status.st_mode) ? "" : std::string("mode ") + mode;
  char names[4096];
  ssize_t length = ::llistxattr(path.c_str(), names, sizeof names);
  std::set<std::string> sorted;
  // The buffer holds names, each ended by a NUL. A failed call returns -1, and then the loop does
  // not run. Sorting makes the text independent of the order in which names are listed.
  for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    sorted.insert(names + at);
  }
  for (const std::string& name : sorted) {
    char value[4096];
    ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
    details += " " + name + "=" + std::string(value, size > 0 ? size : 0);
  }
  return details;
}

}  // namespace

std::map<std::string, std::string> treeDetails(const std::filesystem::path& root) {
  std::map<std::string, std::string> tree = treeContent(root);
  for (auto& [relative, content] : tree) {
    // For example, a plain file holding "hi" with mode 0644 and no attributes becomes "mode 0644 |
    // hi".
    content = detailsOf(root / relative) + " | " + content;
  }
  return tree;
}

std::map<std::string, std::string> withoutDirectories(std::map<std::string, std::string> tree) {
  std::erase_if(tree, [](const auto& entry) { return entry.second == "<dir>"; });
  return tree;
}

}  // namespace vesk::testing
