#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vesk::platform {

enum class AlertStyle { warning = 0, informational = 1, critical = 2 };

// What a modal alert shows: the title as its main text, the message below it,
// the buttons in order with the first as the default, and optionally a
// one-line text field pre-filled with `fieldText`, offering `choices` to pick
// from (the field still takes any text).
struct Alert {
  std::string title;
  std::string message;
  std::vector<std::string> buttons{"好"};
  AlertStyle style = AlertStyle::informational;
  std::optional<std::string> fieldText;
  std::vector<std::string> choices;
};

// The first button answers 1000, each further button one more.
inline constexpr int kFirstButtonResponse = 1000;

struct AlertAnswer {
  int response = kFirstButtonResponse + 1;
  // The text field's content when the alert closed (empty without a field).
  std::string fieldText;
};

}  // namespace vesk::platform
