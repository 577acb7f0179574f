#pragma once

// Finding an installed desktop application through its freedesktop.org
// desktop entry. Pure text handling except where a function says it looks at
// the file system.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_info.h"

namespace vesk::platform {

// The "applications" directories searched for desktop entries, most important
// first: $XDG_DATA_HOME (default $HOME/.local/share), then each directory of
// $XDG_DATA_DIRS (default /usr/local/share:/usr/share). Relative entries are
// ignored, as the base-directory rules require; without an absolute HOME the
// per-user directory is left out.
std::vector<std::filesystem::path> applicationDirectories(const Environment& environment);

// The first existing regular file (links followed) named `fileName` in
// `directories`, searched in order.
std::optional<std::filesystem::path> findDesktopEntry(
    const std::vector<std::filesystem::path>& directories, std::string_view fileName);

// The value of the Exec key in the "[Desktop Entry]" group of a desktop
// entry's text, with the string escapes (\s, \n, \t, \r, \\) decoded. None
// when the key is missing or empty.
std::optional<std::string> desktopEntryExec(std::string_view entryText);

// The program of an Exec value: its first word, which may be written in
// double quotes (inside them, a backslash escapes the next character). None
// for a blank value or an unterminated quote.
std::optional<std::string> execProgram(std::string_view exec);

// Where `program` is found: itself when it is an absolute path, else the
// first executable regular file of that name in the directories of $PATH
// (default /usr/local/bin:/usr/bin:/bin). A relative name holding "/" is not
// looked up. Looks at the file system.
std::optional<std::filesystem::path> resolveProgram(const std::string& program,
                                                    const Environment& environment);

// The program of the application whose desktop entry is "<identifier>.desktop",
// found and resolved as above; none when there is no entry or it names no
// program that can be found.
std::optional<std::filesystem::path> desktopApplicationProgram(const Environment& environment,
                                                               std::string_view identifier);

}  // namespace vesk::platform
