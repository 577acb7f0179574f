#pragma once

#include "core/process_values.h"
#include "restore/command_line.h"
#include "restore/restore_output.h"

namespace vesk::restore {

// Runs one checked command line (not a request for help) against the home
// of `values`, and returns the tool's exit status. Results go to
// `streams.out`; every error goes to `streams.err` as one line,
// "vesk-restore: " and its message (with the installer's code where it has
// one), and gives kExitFailure. A restore that got as far as changing the
// account writes its log (values.logPath) at the end, its error included;
// nothing else writes a log. Never throws.
int runCommand(const core::ProcessValues& values, const CommandLine& line, const Streams& streams);

}  // namespace vesk::restore
