#include "platform/terminal_alert.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_data.h"
#include "platform/interruption.h"
#include "platform/platform_error.h"

namespace vesk::platform {
namespace {

constexpr int kDeclined = kFirstButtonResponse + 1;

class Terminal {
 public:
  explicit Terminal(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() { ::close(fd_); }

  bool write(std::string_view text) {
    try {
      writeAll(fd_, path_, text);
      return true;
    } catch (const PlatformError&) {
      return false;
    }
  }

  // One line without its line feed; none at end of input or on an error.
  std::optional<std::string> readLine() {
    std::string line;
    for (;;) {
      char byte = 0;
      ssize_t got = ::read(fd_, &byte, 1);
      // Ctrl-C, a closed terminal or a session ending: the person is gone,
      // so the question goes unanswered, which declines it.
      if (got < 0 && errno == EINTR && !interruptionRequested()) continue;
      if (got <= 0) return std::nullopt;
      if (byte == '\n') return line;
      line += byte;
    }
  }

 private:
  int fd_;
  std::filesystem::path path_;
};

std::string dialogText(const Alert& alert) {
  std::string text = "\n==== " + alert.title + " ====\n";
  if (!alert.message.empty()) text += alert.message + "\n";
  text += "\n";
  return text;
}

std::string buttonsText(const Alert& alert) {
  std::string text;
  for (size_t index = 0; index < alert.buttons.size(); ++index) {
    text += "  " + std::to_string(index + 1) + ") " + alert.buttons[index];
    if (index == 0) text += "（回车）";
    text += "\n";
  }
  return text;
}

// The button the typed line names, or none when it names none.
std::optional<int> chosenButton(const std::string& line, size_t buttonCount) {
  if (line.empty() || line == "\r") return kFirstButtonResponse;
  size_t number = 0;
  for (char digit : line) {
    if (digit == '\r') break;
    if (digit < '0' || digit > '9' || number > buttonCount) return std::nullopt;
    number = number * 10 + static_cast<size_t>(digit - '0');
  }
  if (number < 1 || number > buttonCount) return std::nullopt;
  return kFirstButtonResponse + static_cast<int>(number) - 1;
}

AlertAnswer runDialog(Terminal& terminal, const Alert& alert) {
  AlertAnswer answer{kDeclined, alert.fieldText.value_or("")};
  if (!terminal.write(dialogText(alert))) return answer;
  if (alert.fieldText) {
    if (!terminal.write("输入（回车保留“" + *alert.fieldText + "”）：")) return answer;
    std::optional<std::string> typed = terminal.readLine();
    if (!typed) return answer;
    if (!typed->empty() && *typed != "\r") answer.fieldText = *typed;
  }
  if (!terminal.write(buttonsText(alert))) return answer;
  size_t count = alert.buttons.empty() ? 1 : alert.buttons.size();
  for (;;) {
    if (!terminal.write("请选择 [1-" + std::to_string(count) + "]：")) return answer;
    std::optional<std::string> line = terminal.readLine();
    if (!line) return answer;
    if (std::optional<int> response = chosenButton(*line, count)) {
      answer.response = *response;
      return answer;
    }
  }
}

}  // namespace

std::optional<AlertAnswer> presentAlertOnTerminal(const Alert& alert,
                                                  const std::filesystem::path& device) {
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Terminal terminal(fd, device);
  return runDialog(terminal, alert);
}

}  // namespace vesk::platform
