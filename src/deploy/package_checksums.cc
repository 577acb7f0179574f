#include "deploy/package_checksums.h"

#include <algorithm>

#include "core/interruption_check.h"
#include "platform/directory_walk.h"
#include "platform/file_system.h"
#include "platform/platform_error.h"
#include "platform/sha256.h"
#include "source/package_errors.h"

namespace vesk::deploy {
namespace {

namespace fs = std::filesystem;

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lowered(char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; }

// The path of an escaped line ("\" first) with its escapes undone; none
// when an escape is not one sha256sum writes.
std::optional<std::string> unescaped(std::string_view path) {
  std::string plain;
  for (size_t index = 0; index < path.size(); ++index) {
    if (path[index] != '\\') {
      plain += path[index];
      continue;
    }
    if (++index == path.size()) return std::nullopt;
    switch (path[index]) {
      case '\\':
        plain += '\\';
        break;
      case 'n':
        plain += '\n';
        break;
      case 'r':
        plain += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return plain;
}

// A listed path may only name something inside the package.
bool staysInside(std::string_view path) {
  if (path.empty() || path.starts_with('/')) return false;
  while (!path.empty()) {
    size_t slash = path.find('/');
    if (path.substr(0, slash) == "..") return false;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return true;
}

std::optional<ListedChecksum> parseLine(std::string_view line) {
  bool escaped = line.starts_with('\\');
  if (escaped) line.remove_prefix(1);
  if (line.size() < 67 || !std::all_of(line.begin(), line.begin() + 64, isHexDigit) ||
      line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) {
    return std::nullopt;
  }
  ListedChecksum entry;
  std::transform(line.begin(), line.begin() + 64, std::back_inserter(entry.digest), lowered);
  std::optional<std::string> path =
      escaped ? unescaped(line.substr(66)) : std::string(line.substr(66));
  if (!path) return std::nullopt;
  while (path->starts_with("./")) path->erase(0, 2);
  if (!staysInside(*path)) return std::nullopt;
  entry.relativePath = std::move(*path);
  return entry;
}

// Reads line `lineNumber` of a checksum list (without its line feed) and
// passes its entry on; an empty line has none.
void readLine(std::string_view line, size_t lineNumber,
              const std::function<void(const ListedChecksum&)>& each) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.empty()) return;
  std::optional<ListedChecksum> entry = parseLine(line);
  if (!entry) throw source::unreadableChecksumLine(lineNumber);
  each(*entry);
}

}  // namespace

void forEachListedChecksum(std::string_view text,
                           const std::function<void(const ListedChecksum&)>& each) {
  size_t lineNumber = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    readLine(text.substr(0, end), ++lineNumber, each);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

std::vector<ListedChecksum> parseChecksumList(std::string_view text) {
  std::vector<ListedChecksum> entries;
  forEachListedChecksum(text, [&](const ListedChecksum& entry) { entries.push_back(entry); });
  return entries;
}

void verifyPackageChecksums(const fs::path& packageURL,
                            const std::function<void(const std::string&)>& verified,
                            const platform::Advance& hashed) {
  fs::path listFile = packageURL / kChecksumList;
  std::optional<platform::EntryKind> listKind = platform::entryKindAt(listFile);
  if (!listKind) return;
  if (*listKind != platform::EntryKind::regularFile) throw source::notARegularFile(listFile);

  // Line by line: a list of many thousand files need not be held whole.
  size_t lineNumber = 0;
  auto check = [&](const ListedChecksum& listed) {
    // Hashing a large package takes a while; a person who gives up on it
    // need not wait for the end (nothing has changed yet).
    core::stopIfInterrupted();
    fs::path file = packageURL / listed.relativePath;
    std::string digest;
    try {
      // Hashing opens only a regular file, never through a link: a link is
      // not installed, so its target's digest would vouch for nothing the
      // account receives.
      digest = platform::sha256HexOfFile(file, hashed);
    } catch (const platform::PlatformError& error) {
      // Only a file that could not be hashed is looked at again, to say why.
      std::optional<platform::EntryKind> kind = platform::entryKindAt(file);
      if (!kind) throw source::missingListedFile(listed.relativePath);
      if (*kind != platform::EntryKind::regularFile) throw source::notARegularFile(file);
      throw source::unreadablePackageFile(file, error);
    }
    if (digest != listed.digest) throw source::mismatchedListedFile(listed.relativePath);
    if (verified) verified(listed.relativePath);
  };
  platform::forEachLine(listFile,
                        [&](std::string_view line) { readLine(line, ++lineNumber, check); });
}

}  // namespace vesk::deploy
