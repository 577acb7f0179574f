#include "core/log.h"

#include "platform/clock.h"
#include "platform/file_system.h"

namespace vesk::core {
namespace {

// The one mutable global of the program: the run's log, written once at the
// end of the process.
std::vector<std::string>& buffer() {
  static std::vector<std::string> lines;
  return lines;
}

}  // namespace

void log(std::string_view message) {
  std::string entry = "[" + platform::iso8601Now() + "] ";
  entry += message;
  buffer().push_back(std::move(entry));
}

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

void writeLog(const std::filesystem::path& logPath) {
  try {
    platform::createDirectories(logPath.parent_path());
  } catch (...) {
    // The write below fails on its own if the directory is really missing.
  }
  try {
    platform::writeFileAtomically(logPath, logText(buffer()));
  } catch (...) {
  }
}

void clearLogForTesting() { buffer().clear(); }

}  // namespace vesk::core
