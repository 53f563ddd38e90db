#include "platform/webkit/engine/HTMLTree.h"

#include <gumbo.h>

#include <algorithm>
#include <csetjmp>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tvx::engine {

namespace {

// The length of the valid UTF-8 sequence at the start of `s`, 0 when it is not one.
size_t validSequenceLength(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0 || n > s.size()) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
  }
  if (n == 3 && ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F))) return 0;  // overlong, surrogate
  if (n == 4 && ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) > 0x8F))) return 0;  // overlong, past U+10FFFF
  return n;
}

// Appends the text as valid UTF-8: bytes that are none (the parser passes tag and attribute
// names through as written) become U+FFFD. False when it holds anything past ASCII.
bool appendSanitized(std::string& out, std::string_view s) {
  bool ascii = true;
  for (size_t i = 0; i < s.size();) {
    size_t run = i;
    while (run < s.size() && static_cast<unsigned char>(s[run]) < 0x80) run++;
    out.append(s.substr(i, run - i));
    i = run;
    if (i >= s.size()) break;
    ascii = false;
    size_t n = validSequenceLength(s.substr(i));
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i++;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return ascii;
}

// A JSON string of valid UTF-8 text.
void appendJSONString(std::string& out, std::string_view s) {
  out.push_back('"');
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string tagName(const GumboElement& el) {
  if (el.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(el.tag);
  GumboStringPiece piece = el.original_tag;
  gumbo_tag_from_original_text(&piece);
  std::string name(piece.data, piece.length);
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameChar(char c) { return isAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':'; }

std::string lowerName(std::string_view text, size_t at, size_t* end) {
  size_t i = at;
  while (i < text.size() && isNameChar(text[i])) ++i;
  std::string name(text.substr(at, i - at));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  *end = i;
  return name;
}

bool isVoid(std::string_view name) {
  // Kept for the process: content threads may still parse while statics are destroyed at exit.
  static const auto& kVoid = *new std::unordered_set<std::string_view>{"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                                                              "param", "source", "track", "wbr", "basefont", "bgsound", "frame", "keygen"};
  return kVoid.count(name) != 0;
}

bool isRawText(std::string_view name) {
  static const auto& kRaw = *new std::unordered_set<std::string_view>{"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "plaintext"};
  return kRaw.count(name) != 0;
}

// The parser's work grows with the square of the nesting depth, so markup is cut down before
// it: start tags that would open elements deeper than the bound are left out (and their end
// tags with them), so that what they held goes to the element at the bound. The nesting is
// read roughly (end tags close up to the matching open element); real pages stay far below.
std::string boundNesting(std::string_view text, size_t maxDepth) {
  std::string out;
  std::vector<std::string> open;
  size_t dropped = 0;
  size_t copiedTo = 0;
  size_t i = 0;
  auto skipTo = [&](std::string_view what, size_t from) {
    size_t at = text.find(what, from);
    return at == std::string_view::npos ? text.size() : at + what.size();
  };
  while ((i = text.find('<', i)) != std::string_view::npos) {
    size_t start = i;
    if (text.compare(i, 4, "<!--") == 0) {
      i = skipTo("-->", i + 4);
      continue;
    }
    if (i + 1 < text.size() && (text[i + 1] == '!' || text[i + 1] == '?')) {
      i = skipTo(">", i + 1);
      continue;
    }
    bool closing = i + 1 < text.size() && text[i + 1] == '/';
    size_t nameAt = i + (closing ? 2 : 1);
    if (nameAt >= text.size() || !isAsciiAlpha(text[nameAt])) {
      i++;
      continue;
    }
    size_t end;
    std::string name = lowerName(text, nameAt, &end);
    // The rest of the tag, minding quoted attribute values.
    char quote = 0;
    bool selfClosing = false;
    for (i = end; i < text.size(); ++i) {
      char c = text[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        selfClosing = i > end && text[i - 1] == '/';
        break;
      }
    }
    i = std::min(i + 1, text.size());
    bool drop = false;
    if (closing) {
      auto it = std::find(open.rbegin(), open.rend(), name);
      if (it != open.rend()) {
        open.erase(std::next(it).base(), open.end());
      } else if (dropped > 0) {
        dropped--;
        drop = true;
      }
    } else if (isRawText(name) && !selfClosing) {
      // Its text is no markup (and holds no elements): skip to its end tag.
      open.push_back(name);
      size_t close = std::string_view::npos;
      for (size_t k = i; k + 2 + name.size() <= text.size(); ++k) {
        if (text[k] == '<' && text[k + 1] == '/' && lowerName(text, k + 2, &end) == name) {
          close = k;
          break;
        }
      }
      i = close == std::string_view::npos ? text.size() : close;
      continue;
    } else if (!isVoid(name) && !selfClosing) {
      if (open.size() >= maxDepth) {
        dropped++;
        drop = true;
      } else {
        open.push_back(name);
      }
    }
    if (drop) {
      if (out.empty() && copiedTo == 0) out.reserve(text.size());
      out.append(text.substr(copiedTo, start - copiedTo));
      copiedTo = i;
    }
  }
  if (copiedTo == 0) return std::string(text);
  out.append(text.substr(copiedTo));
  return out;
}

// Memory of one parse: every block the parser takes, so that a parse past its limit can be
// abandoned at once (the parser cannot fail an allocation) and everything freed in one go.
// Small blocks come from chunks, a free list per size class taking them back for reuse; large
// ones are allocated one by one. `bytes` is what the arena holds (chunks and large blocks).
struct Arena {
  static constexpr size_t kGranule = 16;
  static constexpr size_t kSmallMax = 1024;
  static constexpr size_t kChunkBytes = 64 * 1024;
  static constexpr size_t kClasses = kSmallMax / kGranule + 1;
  // Before every block: its size class, 0 for a large block.
  struct alignas(16) SmallHeader {
    uint64_t unused;
    uint64_t sizeClass;
  };
  struct alignas(16) Large {
    Large* prev;
    Large* next;
    size_t size;
    uint64_t sizeClass;  // 0, where a small block keeps its class
  };
  struct alignas(16) Chunk {
    Chunk* next;
  };
  static_assert(sizeof(SmallHeader) == 16 && sizeof(Large) == 32 && sizeof(Chunk) == 16);
  static_assert(offsetof(Large, sizeClass) + sizeof(uint64_t) == sizeof(Large));

  Large* large = nullptr;
  Chunk* chunks = nullptr;
  char* bump = nullptr;
  size_t left = 0;
  void* freeLists[kClasses] = {};
  size_t bytes = 0;
  size_t limit = 0;
  std::jmp_buf* escape = nullptr;

  void* take(size_t size) {
    if (size > limit - std::min(limit, bytes)) std::longjmp(*escape, 1);
    void* p = std::malloc(size);
    if (!p) std::longjmp(*escape, 1);
    bytes += size;
    return p;
  }
  static void* allocate(void* userdata, size_t size) {
    auto* arena = static_cast<Arena*>(userdata);
    if (size == 0) size = 1;
    if (size <= kSmallMax) {
      const size_t sizeClass = (size + kGranule - 1) / kGranule;
      if (void* reused = arena->freeLists[sizeClass]) {
        arena->freeLists[sizeClass] = *static_cast<void**>(reused);
        return reused;
      }
      const size_t need = sizeof(SmallHeader) + sizeClass * kGranule;
      if (arena->left < need) {
        auto* chunk = static_cast<Chunk*>(arena->take(kChunkBytes));
        chunk->next = arena->chunks;
        arena->chunks = chunk;
        arena->bump = reinterpret_cast<char*>(chunk + 1);
        arena->left = kChunkBytes - sizeof(Chunk);
      }
      auto* header = reinterpret_cast<SmallHeader*>(arena->bump);
      header->sizeClass = sizeClass;
      arena->bump += need;
      arena->left -= need;
      return header + 1;
    }
    auto* block = static_cast<Large*>(arena->take(sizeof(Large) + size));
    block->prev = nullptr;
    block->next = arena->large;
    block->size = size;
    block->sizeClass = 0;
    if (arena->large) arena->large->prev = block;
    arena->large = block;
    return block + 1;
  }
  static void deallocate(void* userdata, void* ptr) {
    if (!ptr) return;
    auto* arena = static_cast<Arena*>(userdata);
    const uint64_t sizeClass = static_cast<const uint64_t*>(ptr)[-1];
    if (sizeClass != 0) {
      *static_cast<void**>(ptr) = arena->freeLists[sizeClass];
      arena->freeLists[sizeClass] = ptr;
      return;
    }
    Large* block = static_cast<Large*>(ptr) - 1;
    if (block->prev) block->prev->next = block->next;
    else arena->large = block->next;
    if (block->next) block->next->prev = block->prev;
    arena->bytes -= sizeof(Large) + block->size;
    std::free(block);
  }
  void releaseAll() {
    while (large) {
      Large* next = large->next;
      std::free(large);
      large = next;
    }
    while (chunks) {
      Chunk* next = chunks->next;
      std::free(chunks);
      chunks = next;
    }
    bump = nullptr;
    left = 0;
    std::fill(std::begin(freeLists), std::end(freeLists), nullptr);
    bytes = 0;
  }
};

// Lists the nodes without recursion; elements deeper than kMaxDOMDepth hand their children
// to the element at that depth.
struct Lister {
  ParsedNodes out;
  size_t limit = 0;

  ParsedNodes::Text text(std::string_view s) {
    ParsedNodes::Text t;
    t.at = static_cast<uint32_t>(out.strings.size());
    t.ascii = appendSanitized(out.strings, s);
    t.length = static_cast<uint32_t>(out.strings.size() - t.at);
    return t;
  }

  bool children(const GumboVector& top, uint32_t topParent) {
    struct Level {
      const GumboVector* list;
      unsigned next;
      uint32_t parent;      // of elements
      uint32_t textParent;  // of text and comments
      unsigned depth;
    };
    std::vector<Level> stack{{&top, 0, topParent, topParent, 1}};
    while (!stack.empty()) {
      if (out.bytes() > limit) return false;
      Level& level = stack.back();
      if (level.next >= level.list->length) {
        stack.pop_back();
        continue;
      }
      auto* n = static_cast<const GumboNode*>(level.list->data[level.next++]);
      bool element = n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
      ParsedNodes::Node node;
      node.parent = element ? level.parent : level.textParent;
      unsigned depth = level.depth;
      switch (n->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
          const GumboElement& el = n->v.element;
          node.kind = 1;
          node.text = text(tagName(el));
          node.firstAttribute = static_cast<uint32_t>(out.attributes.size());
          node.attributeCount = el.attributes.length;
          for (unsigned i = 0; i < el.attributes.length; ++i) {
            auto* attr = static_cast<const GumboAttribute*>(el.attributes.data[i]);
            out.attributes.push_back(text(attr->name));
            out.attributes.push_back(text(attr->value));
          }
          auto self = static_cast<uint32_t>(out.nodes.size());
          out.nodes.push_back(node);
          if (depth < kMaxDOMDepth) stack.push_back({&el.children, 0, self, self, depth + 1});
          else stack.push_back({&el.children, 0, node.parent, self, depth});
          break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_COMMENT:
          node.kind = n->type == GUMBO_NODE_COMMENT ? 8 : 3;
          node.text = text(n->v.text.text);
          out.nodes.push_back(node);
          break;
        default:
          break;
      }
    }
    return out.bytes() <= limit;
  }
};

// The body element of a parsed document: a child of the html element.
const GumboNode* findBody(const GumboNode* root) {
  if (!root || root->type != GUMBO_NODE_ELEMENT) return nullptr;
  const GumboVector& c = root->v.element.children;
  for (unsigned i = 0; i < c.length; ++i) {
    auto* n = static_cast<const GumboNode*>(c.data[i]);
    if (n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == GUMBO_TAG_BODY) return n;
  }
  return nullptr;
}

// Parses with the arena; null when the arena ran out. Kept apart so that nothing with a
// destructor lives across the jump.
GumboOutput* parseInArena(Arena* arena, GumboOptions* options, const std::string& source) {
  std::jmp_buf escape;
  arena->escape = &escape;
  if (setjmp(escape) != 0) return nullptr;
  return gumbo_parse_with_options(options, source.data(), source.size());
}

}  // namespace

std::optional<ParsedNodes> parseHTMLToNodes(std::string_view html, bool fragment, size_t memoryLimit) {
  std::string source;
  if (fragment) {
    source = "<!DOCTYPE html><html><head></head><body>";
    source.append(boundNesting(html, kMaxDOMDepth - 2));
  } else {
    source = boundNesting(html, kMaxDOMDepth);
  }
  Arena arena;
  arena.limit = memoryLimit;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Arena::allocate;
  options.deallocator = &Arena::deallocate;
  options.userdata = &arena;
  // No error list: it copies the open-element stack for every parse error.
  options.max_errors = 0;
  GumboOutput* output = parseInArena(&arena, &options, source);
  if (!output) {
    arena.releaseAll();
    return std::nullopt;
  }
  Lister lister;
  lister.limit = memoryLimit - std::min(memoryLimit, arena.bytes);
  lister.out.strings.reserve(std::min(lister.limit, source.size()));
  lister.out.nodes.emplace_back();
  bool ok;
  if (fragment) {
    const GumboNode* body = findBody(output->root);
    ok = !body || lister.children(body->v.element.children, 0);
  } else {
    ok = lister.children(output->document->v.document.children, 0);
  }
  // The tree goes with its arena: freeing it node by node would recurse once per level.
  arena.releaseAll();
  if (!ok) return std::nullopt;
  return std::move(lister.out);
}

std::optional<std::string> parseHTMLToNodeList(std::string_view html, bool fragment, size_t memoryLimit) {
  auto parsed = parseHTMLToNodes(html, fragment, memoryLimit);
  if (!parsed) return std::nullopt;
  std::string out = "[[0]";
  out.reserve(parsed->strings.size() + parsed->nodes.size() * 12 + 16);
  for (size_t i = 1; i < parsed->nodes.size(); ++i) {
    const auto& n = parsed->nodes[i];
    out += n.kind == 1 ? ",[1," : n.kind == 8 ? ",[8," : ",[3,";
    out += std::to_string(n.parent);
    out.push_back(',');
    appendJSONString(out, parsed->view(n.text));
    if (n.kind == 1) {
      out += ",[";
      for (uint32_t a = 0; a < n.attributeCount * 2; ++a) {
        if (a) out.push_back(',');
        appendJSONString(out, parsed->view(parsed->attributes[n.firstAttribute + a]));
      }
      out.push_back(']');
    }
    out.push_back(']');
  }
  out.push_back(']');
  return out;
}

}  // namespace tvx::engine
