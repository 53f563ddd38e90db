// A sandbox folder of the fuzzing run, for targets whose code reaches files (settings, user
// defaults): made at initialisation, removed at exit.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/foundation/Sandbox.h"

namespace tvx::fuzz {

inline void useTemporarySandbox() {
  static std::string sandbox;
  std::string pattern = (std::filesystem::temp_directory_path() / "tvx-fuzz-XXXXXX").string();
  if (char* made = mkdtemp(pattern.data())) {
    sandbox = made;
    tvx::Sandbox::setRoot(sandbox);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(sandbox, ec);
    });
  }
}

}  // namespace tvx::fuzz
