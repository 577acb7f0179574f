#pragma once

#include <string>

#include "install/run_result.h"

namespace vesk::app {

// What the ERROR entry adds for a run that failed after its first change:
// whether the account was put back, from which backup, and, where it was
// not, the command that finishes it. Empty for a run that changed nothing.
std::string rollbackNote(const install::RunRecord& record);

// The failure alert's description. A run that changed nothing shows its
// error as it stands. One that had changed the account says, in words a
// merchant reads: what happened (the system's own wording stays in the
// log), that the account is as it was before (or, where it could not be
// put back, where the backup is and the command that finishes the job),
// and what to do next.
std::string failureDescription(const install::RunFailure& failure,
                               const install::RunRecord& record);

// `text` as one word for a POSIX shell: in single quotes, each single quote
// written as '\''.
std::string shellWord(const std::string& text);

// The command that finishes putting the account `accountID` back.
std::string recoverCommand(const std::string& accountID);

}  // namespace vesk::app
