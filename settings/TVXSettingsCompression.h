// Compression of the built-in scripts. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tvx {

// Raw-deflate bytes inflated into text; nullopt (with an error event) when they do not inflate.
std::optional<std::string> settingsInflatedString(const uint8_t* bytes, size_t length);

// Each built-in script's key with its compressed bytes, as the defaults keep them.
std::vector<std::pair<std::string, std::vector<uint8_t>>> settingsCompressedScripts();

}  // namespace tvx
