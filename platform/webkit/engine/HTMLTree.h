// HTML parsing for the page engine: a document or a body fragment becomes a flat node list
// in document order (ParsedNodes), which the host builds a document's DOM from, or as JSON
// text that the DOM script builds a fragment from:
//   [[0], [kind, parentIndex, tagOrText, [name, value, ...]], ...]
// where kind is 1 (element), 3 (text) or 8 (comment) and index 0 is the container. Text is
// valid UTF-8 (bytes that are none become U+FFFD).
// Hostile markup is bounded: the tree is walked without recursion, elements nest at most
// kMaxDOMDepth deep (deeper ones become children of the element at that depth), and the
// parse may take at most `memoryLimit` bytes. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::engine {

inline constexpr unsigned kMaxDOMDepth = 512;
inline constexpr size_t kParseMemoryLimit = size_t{256} * 1024 * 1024;

struct ParsedNodes {
  struct Text {
    uint32_t at = 0;
    uint32_t length = 0;
    bool ascii = true;
  };
  struct Node {
    uint8_t kind = 0;      // 1 element, 3 text, 8 comment
    uint32_t parent = 0;   // an index before this one
    Text text;             // an element's tag name, else its text
    uint32_t firstAttribute = 0;
    uint32_t attributeCount = 0;  // name and value pairs in `attributes`
  };
  std::vector<Node> nodes;       // [0] is the container
  std::vector<Text> attributes;  // name, value, name, value, ...
  std::string strings;

  std::string_view view(const Text& t) const { return std::string_view(strings).substr(t.at, t.length); }
  size_t bytes() const { return strings.size() + nodes.size() * sizeof(Node) + attributes.size() * sizeof(Text); }
};

// Nullopt when the parse would take more than `memoryLimit` bytes (the parser's tree and the
// list together).
std::optional<ParsedNodes> parseHTMLToNodes(std::string_view html, bool fragment, size_t memoryLimit = kParseMemoryLimit);
std::optional<std::string> parseHTMLToNodeList(std::string_view html, bool fragment, size_t memoryLimit = kParseMemoryLimit);

}  // namespace tvx::engine
