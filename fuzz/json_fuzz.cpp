// JSON readers on arbitrary text; whatever reads back must write, writing is stable, and the
// writer's text is the JSON library's own dump of the same value under the framework's rules
// ("/" as "\/", whole doubles as integers).
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/TVXJSON.h"

namespace {

// The value as the library's tree, whole doubles that an int64 holds as integers.
nlohmann::json libraryTree(const tvx::Value& v) {
  switch (v.kind()) {
    case tvx::Value::Kind::Bool: return v.boolValue();
    case tvx::Value::Kind::Integer: return v.integerValue();
    case tvx::Value::Kind::Double: {
      const double d = v.doubleValue();
      if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<int64_t>(d);
      return d;
    }
    case tvx::Value::Kind::String: return v.stringValue();
    case tvx::Value::Kind::Array: {
      nlohmann::json out = nlohmann::json::array();
      for (const tvx::Value& e : v.arrayValue()) out.push_back(libraryTree(e));
      return out;
    }
    case tvx::Value::Kind::Dictionary: {
      nlohmann::json out = nlohmann::json::object();
      for (const auto& [key, e] : v.dictionaryValue()) out[key] = libraryTree(e);
      return out;
    }
    default: return nullptr;
  }
}

std::string libraryText(const tvx::Value& v) {
  std::string text = libraryTree(v).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string escaped;
  for (char c : text) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
  return escaped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tvx::ErrorRef error;
  tvx::Value array = TVXJSONDeserializeArray(text, &error);
  if (array.isNull() != static_cast<bool>(error)) std::abort();
  error = nullptr;
  tvx::Value dictionary = TVXJSONDeserializeDictionary(text, &error);
  if (dictionary.isNull() != static_cast<bool>(error)) std::abort();
  for (const tvx::Value& value : {array, dictionary}) {
    if (value.isNull()) continue;
    auto written = TVXJSONSerialize(value);
    if (!written) continue;  // e.g. a number too large for a double
    if (*written != libraryText(value)) std::abort();
    tvx::Value again = value.isArray() ? TVXJSONDeserializeArray(*written) : TVXJSONDeserializeDictionary(*written);
    auto rewritten = TVXJSONSerialize(again);
    if (!rewritten || *rewritten != *written) std::abort();
    TVXJSONSafeDictionary(value);
  }
  return 0;
}
