#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "support/temp_dir.h"

namespace vesk::testing {

// Holds a run of the installer still at one point, so a test can look at
// what a person sees while it works. Started with environment() added to
// its own, the installer (with the crash preload library) waits right after
// it first names an entry holding `after`, until release() or until this
// object goes; the waiting shell also ends when the installer does.
class RunPause {
 public:
  explicit RunPause(std::string after);
  ~RunPause();
  RunPause(const RunPause&) = delete;
  RunPause& operator=(const RunPause&) = delete;

  std::map<std::string, std::string> environment() const;

  // Lets the run go on.
  void release();

 private:
  std::string after_;
  TempDir signals_;
};

}  // namespace vesk::testing
