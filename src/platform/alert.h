#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/unicode.h"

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

// What a dialog shows for the field's pre-filled text and for each choice
// is its platform::visibleForm: a name that holds controls can neither act
// on a terminal nor pass for another name in a window. The text a field
// that shows `shown` stands for: the pre-filled text or the choice shown
// so, else `shown` itself, as typed.
inline std::string fieldTextShownAs(const Alert& alert, const std::string& shown) {
  if (alert.fieldText && visibleForm(*alert.fieldText) == shown) return *alert.fieldText;
  for (const std::string& choice : alert.choices) {
    if (visibleForm(choice) == shown) return choice;
  }
  return shown;
}

// The first button answers 1000, each further button one more.
inline constexpr int kFirstButtonResponse = 1000;

struct AlertAnswer {
  int response = kFirstButtonResponse + 1;
  // The text field's content when the alert closed (empty without a field).
  std::string fieldText;
};

}  // namespace vesk::platform
