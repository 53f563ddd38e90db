// The server actions of a normalised ad response, read into what they ask for. What must always
// hold: nothing throws; there are never more effects than actions; every setting to push is
// text, named by a "storeSetting" action's key or "content_url_enabled", and the value of a key
// is the text of the last well-formed "storeSetting" action of that key.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/TVXServerActions.h"
#include "settings/TVXSettingsValueConversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = tvx::parseJSON(text);
  if (!parsed) return 0;
  const TVXServerActionPlan plan = TVXServerActionPlanForActions(*parsed);
  if (plan.effects.size() > parsed->arrayValue().size()) std::abort();

  tvx::Dictionary lastStored;
  for (const tvx::Value& action : parsed->arrayValue()) {
    if (action["name"] != tvx::Value("storeSetting") || !action["info"].isDictionary()) continue;
    const tvx::Value& key = action["info"]["key"];
    auto value = tvx::settingsStringValue(action["info"]["value"]);
    if (key.isString() && value) lastStored[key.stringValue()] = *value;
  }
  for (const auto& [key, value] : plan.settings) {
    if (!value.isString()) std::abort();
    auto stored = lastStored.find(key);
    if (stored == lastStored.end()) {
      if (key != "content_url_enabled") std::abort();
    } else if (key != "content_url_enabled" && stored->second != value) {
      std::abort();
    }
  }
  for (const auto& [key, value] : lastStored) {
    if (!plan.settings.count(key)) std::abort();
  }
  return 0;
}
