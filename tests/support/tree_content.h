#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace vesk::testing {

// Every entry below `root` by "/"-separated relative path: a file's bytes,
// "-> target" for a symbolic link, "<dir>" for a directory. Two trees are
// equal when they hold the same entries with the same content.
std::map<std::string, std::string> treeContent(const std::filesystem::path& root);

// treeContent with each entry's permission bits (links aside) and its
// extended attributes (name and value) written before its content: two
// trees equal in this sense differ in nothing a person or a program reads.
std::map<std::string, std::string> treeDetails(const std::filesystem::path& root);

// `tree` with its directory entries dropped: files and links only, for
// comparing trees whose directories are laid out differently (a backup
// holds only some of the account's directories).
std::map<std::string, std::string> withoutDirectories(std::map<std::string, std::string> tree);

}  // namespace vesk::testing
