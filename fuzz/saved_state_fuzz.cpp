// The SDK core script's saved state as stored text. What must always hold: nothing throws; the
// state is the stored JSON object exactly when the text is one, else {"version": 1}; and after
// one more key the state writes to text that reads back as the same state (the stored format
// survives every launch).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/TVXJSON.h"
#include "platform/foundation/UTF8.h"
#include "platform/foundation/Value.h"
#include "settings/TVXPersistentStateMonitor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tvx::Dictionary state = TVXSavedStateFromStoredText(text);
  auto parsed = tvx::parseJSON(text);
  const tvx::Dictionary expected =
      parsed && parsed->isDictionary() ? parsed->dictionaryValue() : tvx::Dictionary{{"version", 1}};
  if (tvx::Value(state) != tvx::Value(expected)) std::abort();

  state["fuzz-key"] = std::string(text.substr(0, 16));
  if (!tvx::isValidUTF8(state["fuzz-key"].stringValue())) return 0;  // a key's text comes from a URL, always UTF-8
  auto written = TVXJSONSerialize(tvx::Value(state));
  if (!written) std::abort();
  if (tvx::Value(TVXSavedStateFromStoredText(*written)) != tvx::Value(state)) std::abort();
  return 0;
}
