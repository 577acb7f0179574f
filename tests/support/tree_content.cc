#include "support/tree_content.h"

#include "support/temp_dir.h"

namespace vesk::testing {

std::map<std::string, std::string> treeContent(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> content;
  std::error_code error;
  if (!fs::exists(root, error)) return content;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::string relative = it->path().lexically_relative(root).string();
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

std::map<std::string, std::string> withoutDirectories(std::map<std::string, std::string> tree) {
  std::erase_if(tree, [](const auto& entry) { return entry.second == "<dir>"; });
  return tree;
}

}  // namespace vesk::testing
