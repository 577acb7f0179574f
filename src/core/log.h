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

// Replaces the record file `path` (the log, the run's result) with `text`,
// atomically, creating its directory first. When that fails and a regular
// file stands at `path` (an earlier run's record), that file is removed and
// the write tried once more: an earlier record must never pass for this
// run's, and on a full disk its blocks are what the new one needs. Throws
// PlatformError when `text` could not be written; the earlier record may
// then be gone.
void writeRecordFile(const std::filesystem::path& path, std::string_view text);

// Writes the whole buffer to `logPath` as writeRecordFile does. Every
// failure is swallowed: there is nowhere left to report it.
void writeLog(const std::filesystem::path& logPath);

// Writes the buffer so far to `logPath`, followed by `note` as one more
// time-stamped entry that is not kept in the buffer: the file tells what a
// run that dies from here on was doing, while the log written at the end
// holds exactly the buffer. Throws PlatformError when it cannot be written.
void writeLogSoFar(const std::filesystem::path& logPath, std::string_view note);

// Empties the buffer, so in-process tests start from a clean log.
void clearLogForTesting();

}  // namespace vesk::core
