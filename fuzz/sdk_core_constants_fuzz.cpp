// SDK core constants from the page's answer: every key lands in exactly one place (the adapter
// settings for "adapter:" keys, the settings for the others, or the refused list), every value
// written is text, and experiment_ids is a JSON array of exactly the IDs the settings' keys
// ending in "experiment_id" list.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/TVXSDKCoreContext.h"
#include "fuzz/FuzzSandbox.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto constants = tvx::parseJSON(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!constants || !constants->isDictionary()) return 0;
  auto entries = TVXSDKCoreConstantEntriesFromConstants(*constants, true);
  size_t ids = 0;
  for (const auto& [key, value] : constants->dictionaryValue()) {
    bool adapter = key.starts_with("adapter:");
    bool inSettings = entries.settings.count(key) > 0 && key != "experiment_ids";
    bool inAdapter = entries.adapterSettings.count(key) > 0;
    bool refused = std::find(entries.invalidKeys.begin(), entries.invalidKeys.end(), key) != entries.invalidKeys.end();
    if (key == "experiment_ids") continue;  // replaced by the IDs
    if (static_cast<int>(inSettings) + static_cast<int>(inAdapter) + static_cast<int>(refused) != 1) std::abort();
    if (inAdapter != (adapter && !refused)) std::abort();
    if (value.isString() && !adapter && key.ends_with("experiment_id")) {
      ids += 1 + static_cast<size_t>(std::count(value.stringValue().begin(), value.stringValue().end(), ','));
    }
  }
  for (const auto* store : {&entries.settings, &entries.adapterSettings}) {
    for (const auto& [key, value] : *store) {
      if (!value.isString()) std::abort();
    }
  }
  auto written = tvx::parseJSON(entries.settings["experiment_ids"].stringValue());
  if (!written || !written->isArray() || written->arrayValue().size() != ids) std::abort();
  for (const auto& id : written->arrayValue()) {
    if (!id.isString()) std::abort();
  }
  return 0;
}
