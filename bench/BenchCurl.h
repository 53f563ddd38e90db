// Pieces the bare-libcurl baselines share.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace tvx::bench {

// A header line as libcurl hands it to CURLOPT_HEADERFUNCTION, split into its name and its value
// without the surrounding blanks; nothing for the status line and the blank line.
inline std::optional<std::pair<std::string_view, std::string_view>> headerField(const char* data, size_t length) {
  std::string_view line(data, length);
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  size_t end = line.find_last_not_of(" \t\r\n");
  size_t value = line.find_first_not_of(' ', colon + 1);
  return std::pair(line.substr(0, colon), value <= end ? line.substr(value, end + 1 - value) : std::string_view());
}

}  // namespace tvx::bench
