#pragma once

#include "app/process_values.h"

namespace vesk::app {

// Runs the install once, turns any error that escapes it into an "ERROR: "
// log line and the failure alert, and writes the log file on every path.
// Never throws; the process's exit status is always 0.
void runEntry(const ProcessValues& values);

}  // namespace vesk::app
