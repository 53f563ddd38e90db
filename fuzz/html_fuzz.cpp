// Creative HTML through the page parser and the node list the DOM is built from. Inputs are
// capped at 1 MB (creatives are smaller; the parser's work is bounded per byte), and the parse
// at 64 MB of native memory. What must hold: no crash; a refused parse only past the memory
// cap; otherwise a node list that is JSON, where every node's parent comes before it and
// elements nest no deeper than the DOM's bound.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/webkit/engine/HTMLTree.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr size_t kMemoryCap = size_t{64} << 20;

void check(std::string_view html, bool fragment) {
  auto list = tvx::engine::parseHTMLToNodeList(html, fragment, kMemoryCap);
  if (!list) return;  // past the cap: refused, nothing kept
  auto nodes = tvx::parseJSON(*list);
  if (!nodes || !nodes->isArray() || nodes->size() < 1) std::abort();
  std::vector<unsigned> depth(nodes->size(), 0);
  for (size_t i = 1; i < nodes->size(); ++i) {
    const auto& node = (*nodes)[i];
    int64_t kind = node[0].integerValue(-1);
    int64_t parent = node[1].integerValue(-1);
    if ((kind != 1 && kind != 3 && kind != 8) || parent < 0 || static_cast<size_t>(parent) >= i) std::abort();
    depth[i] = depth[parent] + (kind == 1 ? 1 : 0);
    if (depth[i] > tvx::engine::kMaxDOMDepth) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  std::string_view html(reinterpret_cast<const char*>(data), size);
  check(html, false);
  check(html, true);
  return 0;
}
