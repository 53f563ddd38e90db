// HTML parsing for the page engine: a document or a body fragment becomes a flat node list
// in document order, as JSON text the DOM script builds nodes from:
//   [[0], [kind, parentIndex, tagOrText, [name, value, ...]], ...]
// where kind is 1 (element), 3 (text) or 8 (comment) and index 0 is the container.
// Hostile markup is bounded: the tree is walked without recursion, elements nest at most
// kMaxDOMDepth deep (deeper ones become children of the element at that depth), and the
// parse may take at most `memoryLimit` bytes. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tvx::engine {

inline constexpr unsigned kMaxDOMDepth = 512;
inline constexpr size_t kParseMemoryLimit = size_t{256} * 1024 * 1024;

// Nullopt when the parse would take more than `memoryLimit` bytes (the parser's tree and the
// list together).
std::optional<std::string> parseHTMLToNodeList(std::string_view html, bool fragment, size_t memoryLimit = kParseMemoryLimit);

}  // namespace tvx::engine
