#include "app/entry.h"

#include <exception>

#include "app/alerts.h"
#include "app/log.h"
#include "install/install_run.h"

namespace vesk::app {
namespace {

// The user-readable description of the exception in flight.
std::string describeCurrentException() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

void runEntry(const ProcessValues& values) {
  try {
    try {
      install::runInstall(values);
    } catch (...) {
      std::string description = describeCurrentException();
      log("ERROR: " + description);
      platform::Alert failure;
      failure.title = "安装失败";
      failure.message = description + "\n\n日志位置：\n" + values.logPath.string();
      failure.buttons = {"好"};
      failure.style = platform::AlertStyle::critical;
      showAlert(values, failure);
    }
  } catch (...) {
    // Even reporting failed (out of memory, say); still write what we have.
  }
  writeLog(values.logPath);
}

}  // namespace vesk::app
