// The check of the bidding registry's fuzz target, shared with the test that replays its corpus.
// The remote configuration's ad unit entries ({"ad_unit_id_settings": [entry...],
// "keep": bool}) through the bidding registry's table builder. What must always hold: nothing
// throws; every class registered for an (ad unit, format) has at least one credentials object
// there, each with that format's number and its network's non-empty "data" as settings; no
// credentials are made for an entry without an ad unit ID or a format; and the description the
// error events use for an entry is made of its keys and format alone, never of its values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "mediation/TVXRTBAdapterManager.h"
#include "platform/foundation/Value.h"

namespace tvx::fuzz {

namespace rtb_tables {

inline void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace rtb_tables

inline void checkRTBAdapterTablesInput(const uint8_t* data, size_t size) {
  using namespace rtb_tables;
  auto parsed = tvx::parseJSON(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed || !parsed->isDictionary()) return;
  const tvx::Value& entries = (*parsed)["ad_unit_id_settings"];
  auto tables = TVXRTBAdapterManager::adUnitTablesFromSettings(entries.arrayValue(), (*parsed)["keep"].boolValue(true));

  for (const auto& [adUnitID, byFormat] : tables.names) {
    for (const auto& [format, names] : byFormat) {
      check(!adUnitID.empty() && !format.empty());
      for (const auto& name : names) {
        auto byClass = tables.credentials.find(name);
        check(byClass != tables.credentials.end());
        auto byUnit = byClass->second.find(adUnitID);
        check(byUnit != byClass->second.end());
        auto list = byUnit->second.find(format);
        check(list != byUnit->second.end() && !list->second.empty());
        for (const auto& credentials : list->second) {
          check(credentials && credentials->format() == TVXAdFormatForAdType(format));
          check(!credentials->settings().empty());
        }
      }
    }
  }
  size_t made = 0;
  for (const auto& [name, byUnit] : tables.credentials) {
    for (const auto& [adUnitID, byFormat] : byUnit) {
      for (const auto& [format, list] : byFormat) {
        check(tables.names.count(adUnitID) && tables.names.at(adUnitID).count(format) &&
              tables.names.at(adUnitID).at(format).count(name));
        made += list.size();
      }
    }
  }
  size_t named = 0;
  for (const tvx::Value& entry : entries.arrayValue()) {
    for (const tvx::Value& network : entry["mediation_config"]["ad_networks"].arrayValue()) {
      named += network["rtb_adapters"].arrayValue().size();
    }
  }
  check(made <= named);

  // The description is made of the keys and the format alone: with those taken out, only the
  // fixed frame is left, whatever the values hold.
  for (const tvx::Value& entry : entries.arrayValue()) {
    std::string rest = TVXRedactedConfigurationDescription(entry);
    if (!entry.isDictionary()) {
      check(rest == (entry.isArray() ? "(array of " + std::to_string(entry.arrayValue().size()) + ")"
                                     : std::string("(") + entry.kindName() + ")"));
      continue;
    }
    size_t at = 0;
    auto take = [&](const std::string& text) {
      check(rest.compare(at, text.size(), text) == 0);
      at += text.size();
    };
    take("{keys: ");
    bool first = true;
    for (const auto& [key, element] : entry.dictionaryValue()) {
      if (!first) take(", ");
      take(key);
      first = false;
    }
    if (entry["format"].isString()) take("; format: " + entry["format"].stringValue());
    take("}");
    check(at == rest.size());
  }
}

}  // namespace tvx::fuzz
