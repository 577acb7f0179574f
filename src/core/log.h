#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::core {

// Appends "[<UTC time>] <message>" to the process's log buffer. The message
// is kept exactly as given, line feeds included. Never fails.
void log(std::string_view message);

// The log buffer, oldest entry first.
const std::vector<std::string>& logLines();

// The log file's content: every entry followed by one line feed.
std::string logText(const std::vector<std::string>& lines);

// Replaces the file at `logPath` with the whole buffer, creating its
// directory first. Written atomically, so a failed write leaves the previous
// log intact. Every failure is swallowed: there is nowhere left to report it.
void writeLog(const std::filesystem::path& logPath);

// Empties the buffer, so in-process tests start from a clean log.
void clearLogForTesting();

}  // namespace vesk::core
