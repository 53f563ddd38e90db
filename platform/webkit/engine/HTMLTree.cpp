#include "platform/webkit/engine/HTMLTree.h"

#include <gumbo.h>

#include <cstdio>
#include <vector>

namespace tvx::engine {

namespace {

void appendJSONString(std::string& out, std::string_view s) {
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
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

struct Writer {
  std::string out;
  size_t count = 1;

  void node(const GumboNode* n, size_t parent) {
    switch (n->type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const GumboElement& el = n->v.element;
        out += ",[1,";
        out += std::to_string(parent);
        out.push_back(',');
        appendJSONString(out, tagName(el));
        out += ",[";
        for (unsigned i = 0; i < el.attributes.length; ++i) {
          auto* attr = static_cast<const GumboAttribute*>(el.attributes.data[i]);
          if (i) out.push_back(',');
          appendJSONString(out, attr->name);
          out.push_back(',');
          appendJSONString(out, attr->value);
        }
        out += "]]";
        size_t self = count++;
        children(el.children, self);
        break;
      }
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_COMMENT:
        out += n->type == GUMBO_NODE_COMMENT ? ",[8," : ",[3,";
        out += std::to_string(parent);
        out.push_back(',');
        appendJSONString(out, n->v.text.text);
        out.push_back(']');
        count++;
        break;
      default:
        break;
    }
  }
  void children(const GumboVector& list, size_t parent) {
    for (unsigned i = 0; i < list.length; ++i) node(static_cast<const GumboNode*>(list.data[i]), parent);
  }
};

const GumboNode* findBody(const GumboNode* n) {
  if (n->type != GUMBO_NODE_ELEMENT) return nullptr;
  if (n->v.element.tag == GUMBO_TAG_BODY) return n;
  const GumboVector& c = n->v.element.children;
  for (unsigned i = 0; i < c.length; ++i) {
    if (auto* b = findBody(static_cast<const GumboNode*>(c.data[i]))) return b;
  }
  return nullptr;
}

}  // namespace

std::string parseHTMLToNodeList(std::string_view html, bool fragment) {
  std::string source;
  if (fragment) {
    source = "<!DOCTYPE html><html><head></head><body>";
    source.append(html);
  } else {
    source.assign(html);
  }
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, source.data(), source.size());
  Writer w;
  w.out.reserve(source.size() + source.size() / 2 + 16);
  w.out = "[[0]";
  if (fragment) {
    if (const GumboNode* body = findBody(output->root)) w.children(body->v.element.children, 0);
  } else {
    w.children(output->document->v.document.children, 0);
  }
  w.out.push_back(']');
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  return w.out;
}

}  // namespace tvx::engine
