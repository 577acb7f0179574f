// Manifest text → the agent and skill lists and the directory-name check.
// Whatever the text, the lists must come out without a crash, and every name
// the check lets through must be safe to use as one path component.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/installer_error.h"
#include "platform/json_file.h"
#include "platform/platform_error.h"
#include "source/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  source::Manifest manifest;
  try {
    manifest = platform::parseJson(text, "manifest.json");
  } catch (const platform::PlatformError&) {
    return 0;
  }
  auto agents = source::manifestAgentTargets(manifest);
  auto skills = source::manifestSkillIDs(manifest);
  try {
    source::checkManifestDirectoryNames(manifest);
  } catch (const core::InstallerError& error) {
    if (error.code() != 12) std::abort();
    return 0;
  }
  for (const auto* names : {&agents, &skills}) {
    for (const std::string& name : *names) {
      if (name.empty() || name == "." || name == ".." ||
          name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
        std::abort();
      }
    }
  }
  return 0;
}
