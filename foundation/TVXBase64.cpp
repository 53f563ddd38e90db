/*
 * Wraps the platform's base64 coder with text checks and error events. Web-safe text is handled by
 * swapping two characters before decoding or after encoding, so both alphabets share one coder.
 */
#include "foundation/TVXBase64.h"

#include <algorithm>

#include "foundation/TVXReporting.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/UTF8.h"

std::string TVXBase64EncodedStringForData(const tvx::Data& data) { return tvx::base64Encode(data); }

std::string TVXBase64EncodedStringForString(std::string_view string) {
  if (!tvx::isValidUTF8(string)) {
    TVXPostErrorEvent(nullptr, "Could not represent string as UTF-8 data.\nString: %@", string);
    return "";
  }
  return tvx::base64Encode(string.data(), string.size());
}

std::string TVXBase64WebSafeEncodedStringForData(const tvx::Data& data) {
  std::string text = tvx::base64Encode(data);
  // The bytes FB FF FF encode as "+///" and leave here as "-___".
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  return text;
}

std::optional<tvx::Data> TVXDataFromWebSafeBase64EncodedString(std::string_view string) {
  std::string text(string);
  std::replace(text.begin(), text.end(), '-', '+');
  std::replace(text.begin(), text.end(), '_', '/');
  return tvx::base64Decode(text);
}

std::optional<std::string> TVXBase64DecodedStringForString(std::optional<std::string_view> string) {
  if (!string) {
    TVXPostErrorEvent(nullptr, "String cannot be nil");
    // After the event an empty text stands in for the missing one, so decoding goes on and yields
    // "" instead of nullopt.
    string = std::string_view();
  }
  std::optional<tvx::Data> data = tvx::base64Decode(*string);
  if (!data) {
    TVXPostErrorEvent(nullptr, "Could not decode base64 string: %@", *string);
    data = tvx::Data();
  }
  std::string text = data->toString();
  // Valid base64 whose bytes are not UTF-8 gives nullopt without an event, which sets it apart
  // from the failures above, where the result is "".
  if (!tvx::isValidUTF8(text)) return std::nullopt;
  return text;
}
