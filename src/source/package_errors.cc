/*
 * Builds the installer's errors about a package that cannot be installed, each an InstallerError
 * with a fixed code and a message naming the path, entry or line concerned. Paths and names pass
 * through platform::visibleForm, so an empty or unprintable one still shows. The two
 * unreadable-path errors share one helper that picks between a too-long message and one carrying
 * the system's reason.
 */
#include "source/package_errors.h"

#include "platform/unicode.h"

namespace vesk::source {
namespace {

std::string shown(const std::filesystem::path& path) {
  return platform::visibleForm(path.string());
}

// Code 16 either way: ENAMETOOLONG gets its own message with no reason appended, while any other
// reason follows the caller's prefix and the path, inside full-width parentheses.
core::InstallerError tooLongOr(const std::filesystem::path& path, std::error_code reason,
                               const char* unreadable) {
  if (reason == std::errc::filename_too_long) {
    return core::InstallerError(16, "安装包路径过长：" + shown(path));
  }
  return core::InstallerError(16, unreadable + shown(path) + "（" + reason.message() + "）");
}

}  // namespace

core::InstallerError unreadablePackageDirectory(const std::filesystem::path& directory,
                                                std::error_code reason) {
  return tooLongOr(directory, reason, "安装包目录无法读取：");
}

core::InstallerError unreadablePackageEntry(const std::filesystem::path& entry,
                                            std::error_code reason) {
  return tooLongOr(entry, reason, "安装包中的条目无法读取：");
}

core::InstallerError unreadablePackageFile(const std::filesystem::path& file,
                                           const platform::PlatformError& error) {
  // A PlatformError without an error code still yields a reason, because its what() text stands
  // in.
  std::string reason = error.code() ? error.code().message() : error.what();
  return core::InstallerError(16, "安装包文件无法读取：" + shown(file) + "（" + reason + "）");
}

core::InstallerError notARegularFile(const std::filesystem::path& file) {
  return core::InstallerError(17, "安装包文件不是普通文件：" + shown(file));
}

core::InstallerError unnamedPackageEntry(const std::string& relativePath) {
  return core::InstallerError(
      18, "安装包含有 manifest.json 未列出的条目：" + platform::visibleForm(relativePath));
}

core::InstallerError missingListedFile(const std::string& relativePath) {
  return core::InstallerError(19,
                              "安装包校验失败，缺少文件：" + platform::visibleForm(relativePath));
}

core::InstallerError mismatchedListedFile(const std::string& relativePath) {
  return core::InstallerError(
      19, "安装包校验失败，文件内容不符：" + platform::visibleForm(relativePath));
}

core::InstallerError unreadableChecksumLine(std::size_t lineNumber) {
  return core::InstallerError(
      19, "安装包校验失败，checksums/SHA256SUMS 第 " + std::to_string(lineNumber) + " 行无法识别");
}

}  // namespace vesk::source
