// HTML parsing for the page engine: a document or a body fragment becomes a flat node list
// in document order, as JSON text the DOM script builds nodes from:
//   [[0], [kind, parentIndex, tagOrText, [name, value, ...]], ...]
// where kind is 1 (element), 3 (text) or 8 (comment) and index 0 is the container.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tvx::engine {

std::string parseHTMLToNodeList(std::string_view html, bool fragment);

}  // namespace tvx::engine
