// Agent-skill map text → the skill ids bound to one agent. Whatever the
// text, the reader must answer (never throw), and every id it returns must
// stand as a string in the map.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "verify/skill_bindings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  bool escapes = text.find('\\') != std::string_view::npos;
  for (const char* agent : {"vesk-a", "", "agents"}) {
    for (const std::string& skill : verify::boundSkillIDsIn(text, agent)) {
      // Without escapes in the text, every returned id stands in it as is.
      if (!escapes && text.find(skill) == std::string_view::npos) std::abort();
    }
  }
  return 0;
}
