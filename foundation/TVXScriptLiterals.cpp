/*
 * Builds JavaScript source text from native values by two routes. Structured values are serialised
 * to JSON and then have their line separators escaped; plain text is escaped byte by byte into a
 * single-quoted literal. The function that writes a ZEPH_ReceiveMessage call joins both, with the
 * name going through the string route and the parameters through the JSON route. Nothing is shared
 * between calls, so there is no order to keep.
 */
#include "foundation/TVXScriptLiterals.h"

#include "foundation/TVXJSON.h"

namespace {

// Raw U+2028 and U+2029 end a line in older script engines; JSON text may hold them only inside
// strings, where the escape means the same.
std::string escapeLineSeparators(std::string text) {
  // Both separators start with the bytes E2 80, so one search finds either. After a replacement
  // the search resumes inside the inserted escape, which is plain ASCII and cannot match again;
  // after any other character it resumes one byte on.
  for (size_t at = text.find("\xE2\x80"); at != std::string::npos; at = text.find("\xE2\x80", at + 1)) {
    // The length test covers text that ends right after E2 80. Other characters with this prefix,
    // such as the en dash (E2 80 93), stay as they are.
    if (at + 2 < text.size() && (text[at + 2] == '\xA8' || text[at + 2] == '\xA9')) {
      // Three bytes become the six characters of the escape, so the text grows by three and the
      // size must be read afresh on each pass, as the loop does.
      text.replace(at, 3, text[at + 2] == '\xA8' ? "\\u2028" : "\\u2029");
    }
  }
  return text;
}

// Gives text only when the serialiser returned some and, if the caller passed an error slot, that
// slot is empty afterwards. With a null slot the missing text is the only sign of failure.
std::optional<std::string> serialize(const tvx::Value& value, tvx::ErrorRef* error) {
  auto json = TVXJSONSerialize(value, error);
  if (!json || (error && *error)) return std::nullopt;
  return escapeLineSeparators(std::move(*json));
}

}  // namespace

// Hands the caller's own error slot down, so the reason for an empty result reaches the caller.
std::optional<std::string> TVXJSONScriptLiteral(const tvx::Value& value, tvx::ErrorRef* error) { return serialize(value, error); }

// Walks the UTF-8 bytes once and appends each either as it is or as an escape that a script reads
// back as the same character. For example, the four characters it's become 'it\'s' with the outer
// quotes included. Empty text gives two quotes with nothing between them.
std::string TVXJavaScriptStringLiteral(std::string_view text) {
  std::string out = "'";
  for (size_t i = 0; i < text.size(); i++) {
    // The unsigned type matters where char is signed: a byte such as 0xE2 would be negative there,
    // pass the test for control characters below and index the hex table out of range.
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '<': out += "\\x3C"; break;  // never "</script>" in page text
      default:
        // Catches the control characters without a case of their own, plus DEL. A tab (0x09)
        // becomes \x09. The escape takes exactly two hex digits, so a digit that follows in the
        // text is not drawn into it.
        if (c < 0x20 || c == 0x7F) {
          static const char* hex = "0123456789ABCDEF";
          out += "\\x";
          // High half first, then low: 0x1B gives 1 and then B.
          out += hex[c >> 4];
          out += hex[c & 15];
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
          out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          // Skips the two remaining bytes of the separator; the loop's own step passes the first.
          // Without this they would be appended after the escape as stray bytes.
          i += 2;
        } else {
          // Bytes from 0x80 up also land here, so other multi-byte UTF-8 characters pass through
          // unchanged.
          out += static_cast<char>(c);
        }
    }
  }
  return out + "'";
}

// Starts with the name literal, which both forms of the call need, and adds a second argument only
// when parameters are present and serialise.
std::string TVXJSScriptForFunctionName(const std::string& name, const std::optional<tvx::Value>& parameters) {
  std::string literal = TVXJavaScriptStringLiteral(name);
  if (parameters) {
    // Stays local: a failure selects the call without parameters and is not reported to the
    // caller. Passing it still matters, because serialize then also rejects text that came back
    // together with an error.
    tvx::ErrorRef error;
    if (auto json = serialize(*parameters, &error)) return "ZEPH_ReceiveMessage(" + literal + ", " + *json + ");";
  }
  return "ZEPH_ReceiveMessage(" + literal + ");";
}
