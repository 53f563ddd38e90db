// Helpers of the fuzz targets over URLs and their queries: one input cut into two texts, and
// what a URL's query holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/TVXURLUtilities.h"

namespace tvx::fuzz {

// Ends the run as a finding unless `holds`.
inline void require(bool holds) {
  if (!holds) std::abort();
}

// Two texts from one input: its first byte says where the rest is cut. None under two bytes.
inline std::optional<std::pair<std::string, std::string>> splitInput(const uint8_t* data, size_t size) {
  if (size < 2) return std::nullopt;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t split = 1 + data[0] % (size - 1);
  return std::pair{std::string(input.substr(1, split - 1)), std::string(input.substr(split))};
}

// The values of `key` in the URL's query, in order; empty where it has none.
inline std::vector<std::string> parameterValues(const std::optional<URL>& url, std::string_view key) {
  return TVXURLParameterValuesForKey(url, key).value_or(std::vector<std::string>{});
}

// The query's parameters as written ("key=value"), in order.
inline std::vector<std::string> queryPieces(const URL& url) {
  std::vector<std::string> pieces;
  auto query = url.query();
  if (!query) return pieces;
  for (size_t start = 0; start <= query->size();) {
    size_t end = query->find('&', start);
    if (end == std::string::npos) end = query->size();
    pieces.push_back(query->substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

}  // namespace tvx::fuzz
