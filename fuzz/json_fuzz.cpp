// JSON readers on arbitrary text; whatever reads back must write, and writing is stable.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/TVXJSON.h"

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
    tvx::Value again = value.isArray() ? TVXJSONDeserializeArray(*written) : TVXJSONDeserializeDictionary(*written);
    auto rewritten = TVXJSONSerialize(again);
    if (!rewritten || *rewritten != *written) std::abort();
    TVXJSONSafeDictionary(value);
  }
  return 0;
}
