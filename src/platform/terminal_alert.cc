#include "platform/terminal_alert.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_data.h"
#include "platform/interruption.h"
#include "platform/platform_error.h"
#include "platform/unicode.h"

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

  // One line without its line ending; none at end of input, on an error or
  // once an interruption signal arrived. The person's echo of Enter ended
  // the line on the screen; when no line came, we end it, so whatever
  // writes to the terminal next starts on a line of its own.
  std::optional<std::string> readLine() {
    std::string line;
    for (;;) {
      char byte = 0;
      if (!waitForInput()) break;
      ssize_t got = ::read(fd_, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      if (byte == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      line += byte;
    }
    write("\n");
    return std::nullopt;
  }

 private:
  // Waits until the terminal has input; false once an interruption signal
  // arrived. A signal that lands after we looked at the note but before we
  // block would otherwise leave us waiting for a line nobody types: the
  // signals stay blocked except inside ppoll, which unblocks them and waits
  // in one step.
  bool waitForInput() {
    sigset_t interruptions;
    sigemptyset(&interruptions);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interruptions, signal);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &interruptions, &previous);
    sigset_t whileWaiting = previous;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&whileWaiting, signal);
    bool ready = false;
    for (;;) {
      if (interruptionRequested()) break;
      pollfd input{fd_, POLLIN, 0};
      int result = ::ppoll(&input, 1, nullptr, &whileWaiting);
      if (result < 0 && errno == EINTR) continue;
      // Readable, at its end or failed: the read tells which.
      ready = true;
      break;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ready;
  }

  int fd_;
  std::filesystem::path path_;
};

// The message as shown; lines that list the choices, in order, get the
// number by which they can be picked.
std::string shownMessage(const Alert& alert) {
  std::string shown;
  size_t next = 0;
  size_t start = 0;
  while (start <= alert.message.size()) {
    size_t end = alert.message.find('\n', start);
    if (end == std::string::npos) end = alert.message.size();
    std::string line = alert.message.substr(start, end - start);
    if (next < alert.choices.size() && line == visibleForm(alert.choices[next])) {
      line = "  " + std::to_string(++next) + ") " + line;
    }
    shown += line + "\n";
    start = end + 1;
  }
  return shown;
}

std::string dialogText(const Alert& alert) {
  std::string text = "\n==== " + alert.title + " ====\n";
  if (!alert.message.empty()) text += shownMessage(alert);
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

// The number `text` spells in decimal digits only, or none.
std::optional<size_t> numberIn(const std::string& text, size_t largest) {
  if (text.empty()) return std::nullopt;
  size_t number = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9' || number > largest) return std::nullopt;
    number = number * 10 + static_cast<size_t>(digit - '0');
  }
  return number;
}

// The button the typed line names, or none when it names none.
std::optional<int> chosenButton(const std::string& line, size_t buttonCount) {
  if (line.empty()) return kFirstButtonResponse;
  std::optional<size_t> number = numberIn(line, buttonCount);
  if (!number || *number < 1 || *number > buttonCount) return std::nullopt;
  return kFirstButtonResponse + static_cast<int>(*number) - 1;
}

bool allDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// What the field holds after the person typed `typed`: Enter alone keeps
// it; with choices, a listed choice or its number picks that choice (a
// choice that looks like a number is itself, not a number); anything else is
// taken as typed. None for a number the list does not have: numbers are the
// list's own answers, so it is a slip, not an id.
std::optional<std::string> fieldAfter(const Alert& alert, const std::string& typed) {
  if (typed.empty()) return *alert.fieldText;
  std::string trimmed = trimWhitespace(typed);
  for (const std::string& choice : alert.choices) {
    if (choice == trimmed || visibleForm(choice) == trimmed) return choice;
  }
  if (alert.choices.empty()) return typed;
  std::optional<size_t> number = numberIn(trimmed, alert.choices.size());
  if (number && *number >= 1 && *number <= alert.choices.size()) return alert.choices[*number - 1];
  if (allDigits(trimmed)) return std::nullopt;
  return typed;
}

std::string fieldPrompt(const Alert& alert) {
  const std::string& prefilled = *alert.fieldText;
  std::string prompt = alert.choices.empty() ? "请输入" : "请输入编号或账号 ID";
  if (!prefilled.empty()) prompt += "（直接按回车即“" + visibleForm(prefilled) + "”）";
  return prompt + "：";
}

AlertAnswer runDialog(Terminal& terminal, const Alert& alert) {
  AlertAnswer answer{kDeclined, alert.fieldText.value_or("")};
  // Someone already asked the installer to stop: asking now would ignore
  // that, and nobody may be left to answer. What there is only to read (why
  // the run stopped, what to do next) is still told, without waiting.
  if (interruptionRequested()) {
    if (alert.buttons.size() <= 1 && !alert.fieldText) terminal.write(dialogText(alert));
    return answer;
  }
  if (!terminal.write(dialogText(alert))) return answer;
  if (alert.fieldText) {
    std::optional<std::string> field;
    while (!field) {
      if (!terminal.write(fieldPrompt(alert))) return answer;
      std::optional<std::string> typed = terminal.readLine();
      if (!typed) return answer;
      field = fieldAfter(alert, *typed);
      if (!field && !terminal.write("没有编号 " + visibleForm(trimWhitespace(*typed)) + "。请输入 1 到 " +
                                    std::to_string(alert.choices.size()) +
                                    " 之间的编号，或账号 ID。\n")) {
        return answer;
      }
    }
    answer.fieldText = *field;
    if (!terminal.write("已选择：" + visibleForm(answer.fieldText) + "\n\n")) return answer;
  }
  if (alert.buttons.size() <= 1) {
    // The only answer there is; any line gives it.
    std::string button = alert.buttons.empty() ? std::string("好") : alert.buttons.front();
    if (!terminal.write("按回车键继续（" + button + "）")) return answer;
    if (terminal.readLine()) answer.response = kFirstButtonResponse;
    return answer;
  }
  if (!terminal.write(buttonsText(alert))) return answer;
  const std::string count = std::to_string(alert.buttons.size());
  for (;;) {
    if (!terminal.write("请选择 [1-" + count + "]：")) return answer;
    std::optional<std::string> line = terminal.readLine();
    if (!line) return answer;
    if (std::optional<int> response = chosenButton(*line, alert.buttons.size())) {
      answer.response = *response;
      return answer;
    }
    if (!terminal.write("请输入 1 到 " + count + " 之间的编号，或直接按回车选择“" +
                        alert.buttons.front() + "”。\n")) {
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
