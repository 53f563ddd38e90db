// Style attribute texts from creatives, as layout reads them. What must hold: no crash; a
// hidden display is a display; offsets are numbers; and a text reads the same as Latin-1 and
// widened to two-byte characters.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/webkit/engine/StyleText.h"

namespace {

bool same(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (std::isnan(*a) && std::isnan(*b)) || *a == *b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tvx::engine::layoutStyleOfText;
  auto narrow = layoutStyleOfText(data, size);
  std::vector<char16_t> wide(data, data + size);
  auto widened = layoutStyleOfText(wide.data(), wide.size());
  if (narrow.none && !narrow.hasDisplay) std::abort();
  if (std::isnan(narrow.left) || std::isnan(narrow.top)) std::abort();
  if (narrow.hasDisplay != widened.hasDisplay || narrow.none != widened.none || narrow.flow != widened.flow ||
      narrow.left != widened.left || narrow.top != widened.top || !same(narrow.width, widened.width) ||
      !same(narrow.height, widened.height))
    std::abort();
  // Pairs of bytes as two-byte characters reach the rest of the character range.
  std::vector<char16_t> pairs(size / 2);
  for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  auto two = layoutStyleOfText(pairs.data(), pairs.size());
  if ((two.none && !two.hasDisplay) || std::isnan(two.left) || std::isnan(two.top)) std::abort();
  return 0;
}
