// The user defaults forwarded to the search page, from arbitrary JSON: {"mapping": {user
// defaults key: parameter name}, "values": {user defaults key: value}}. What must always hold:
// every forwarded name and value is percent-encoded (letters, digits, "-._~" and %XX only);
// each one decodes to the parameter name of a consent key in the mapping and to that key's
// string value, or its number written out; nothing else is forwarded.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/TVXDynamicHeightSearchRequest.h"
#include "foundation/TVXFormat.h"
#include "platform/foundation/URL.h"

namespace {

bool isEncoded(const std::string& text) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
        c == '~') {
      continue;
    }
    if (c != '%' || i + 2 >= text.size() || !hex(text[i + 1]) || !hex(text[i + 2])) return false;
    i += 2;
  }
  return true;
}

// Undoes %XX (the encoder's output only).
std::string decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto json = tvx::parseJSON(std::string(reinterpret_cast<const char*>(data), size));
  if (!json || !json->isDictionary()) return 0;
  const tvx::Value mappingValue = (*json)["mapping"];
  const tvx::Value values = (*json)["values"];
  if (!mappingValue.isDictionary()) return 0;
  const tvx::Dictionary& mapping = mappingValue.dictionaryValue();
  tvx::Dictionary forwarded = tvx::searchForwardedUserDefaults(
      mapping, [&](const std::string& key) { return values.isDictionary() ? values[key] : tvx::Value(); });
  if (forwarded.size() > mapping.size()) std::abort();
  for (const auto& [name, value] : forwarded) {
    if (!value.isString() || !isEncoded(name) || !isEncoded(value.stringValue())) std::abort();
    bool found = false;
    for (const auto& [key, parameter] : mapping) {
      if (!parameter.isString() || decode(name) != parameter.stringValue()) continue;
      if (!tvx::isForwardableConsentKey(key)) continue;
      const tvx::Value original = values[key];
      std::string expected = original.isString() ? original.stringValue() : tvx::describeValue(original);
      if ((original.isString() || original.isNumber()) && decode(value.stringValue()) == expected) found = true;
    }
    if (!found) std::abort();
  }
  return 0;
}
