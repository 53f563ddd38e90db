// The remote configuration's ad-unit tables ({"ad_unit_patterns": {type: [pattern...]},
// "ad_unit_id_settings": [settings...], "queries": [[ad unit ID, ad type]...]}) through the
// table builders and lookups. What must always hold: nothing throws or hangs (server patterns
// run under the time limit); each ad type keeps its valid patterns in order, each naming its
// element's "effective_ad_unit_id"; each (ad unit, type) pair keeps the first element that names
// it, whole; a nearest ancestor is the ID of the first pattern of the type that covers the ad
// unit; a lookup gives the unit's own settings when it has some.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/Value.h"
#include "settings/TVXAdUnitIDSettings.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = tvx::parseJSON(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed || !parsed->isDictionary()) return 0;
  const tvx::Value& patterns = (*parsed)["ad_unit_patterns"];
  const tvx::Value& settings = (*parsed)["ad_unit_id_settings"];
  auto patternTable = TVXAdUnitIDSettings::patternTableFromConfiguration(patterns.dictionaryValue());
  auto settingsTable = TVXAdUnitIDSettings::settingsTableFromConfiguration(settings.arrayValue());

  for (const auto& [adType, list] : patternTable) {
    const tvx::Value& elements = patterns[adType];
    check(elements.isArray() && list.size() <= elements.size());
    size_t next = 0;
    for (const auto& pattern : list) {
      while (next < elements.size() && elements[next]["effective_ad_unit_id"].stringValue() != pattern->adUnitID()) ++next;
      check(next < elements.size());  // in order, each from an element of its own ID
      ++next;
    }
  }

  size_t stored = 0;
  for (const auto& [adUnitID, byType] : settingsTable) stored += byType.size();
  size_t named = 0;
  for (const tvx::Value& element : settings.arrayValue()) {
    const tvx::Value& adUnitID = element["ad_unit_id"];
    const tvx::Value& format = element["format"];
    if (!adUnitID.isString() || !format.isString()) continue;
    const tvx::Dictionary* kept = TVXAdUnitIDSettings::settingsInTable(settingsTable, adUnitID.stringValue(), format.stringValue());
    check(kept != nullptr);
    ++named;
    if (*kept == element.dictionaryValue()) continue;
    // Another element of the same pair came first.
    bool earlier = false;
    for (const tvx::Value& other : settings.arrayValue()) {
      if (&other == &element) break;
      earlier = earlier || (other["ad_unit_id"] == adUnitID && other["format"] == format && other.dictionaryValue() == *kept);
    }
    check(earlier);
  }
  check(stored <= named);

  for (const tvx::Value& query : (*parsed)["queries"].arrayValue()) {
    const std::string& adUnitID = query[size_t{0}].stringValue();
    const std::string& adType = query[size_t{1}].stringValue();
    auto ancestor = TVXAdUnitIDSettings::nearestAncestorInTable(patternTable, adUnitID, adType);
    if (ancestor) {
      auto it = patternTable.find(adType);
      check(it != patternTable.end());
      bool found = false;
      for (const auto& pattern : it->second) {
        if (pattern->isAncestorOfAdUnitID(adUnitID)) {
          check(pattern->adUnitID() == *ancestor);
          found = true;
          break;
        }
      }
      check(found);
    }
  }
  return 0;
}
