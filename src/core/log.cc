#include "core/log.h"

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/platform_error.h"

namespace vesk::core {
namespace {

// The one mutable global of the program: the run's log, written whole at the
// end of the process (and, as far as it goes, before the run's first change
// and before a failure alert).
std::vector<std::string>& buffer() {
  static std::vector<std::string> lines;
  return lines;
}

std::string entryFor(std::string_view message) {
  std::string entry = "[" + platform::iso8601Now() + "] ";
  entry += message;
  return entry;
}

}  // namespace

void log(std::string_view message) { buffer().push_back(entryFor(message)); }

const std::vector<std::string>& logLines() { return buffer(); }

std::string logText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  if (lines.empty()) text = "\n";
  return text;
}

void writeRecordFile(const std::filesystem::path& path, std::string_view text) {
  try {
    platform::createDirectories(path.parent_path());
  } catch (const platform::PlatformError&) {
    // The write below fails on its own if the directory is really missing.
  }
  try {
    platform::writeFileAtomically(path, text);
    return;
  } catch (const platform::PlatformError&) {
    if (!platform::regularFileExists(path)) throw;
  }
  platform::removeItem(path);
  platform::writeFileAtomically(path, text);
}

void writeLog(const std::filesystem::path& logPath) {
  try {
    writeRecordFile(logPath, logText(buffer()));
  } catch (...) {
  }
}

void writeLogSoFar(const std::filesystem::path& logPath, std::string_view note) {
  std::vector<std::string> lines = buffer();
  lines.push_back(entryFor(note));
  writeRecordFile(logPath, logText(lines));
}

void clearLogForTesting() { buffer().clear(); }

}  // namespace vesk::core
