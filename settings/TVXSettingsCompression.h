// Compression of the built-in scripts. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tvx {

// Each built-in script's key with its compressed bytes, as the defaults keep them.
std::vector<std::pair<std::string, std::vector<uint8_t>>> settingsCompressedScripts();

}  // namespace tvx
