#include "signals/TVXSignalSourceFactories.h"

#include "foundation/TVXApplicationSeam.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXGeometry.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Random.h"

#include <cstdlib>

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) {
    if (!text.empty()) text += ",";
    text += item;
  }
  return text;
}

// Whether the whole text reads as a decimal number.
bool readsAsNumber(const std::string& text) {
  if (text.empty()) return false;
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

TVXSignalSourceRef liveMainQueueSource(TVXSignalCreationBlock block) {
  return std::make_shared<TVXBlockSignalSource>(tvx::DispatchQueue::main(), std::move(block));
}

}  // namespace

TVXSignalSourceRef TVXSignalSourceWithDictionary(tvx::Dictionary dictionary) {
  auto signal = std::make_shared<TVXStaticSignal>(std::move(dictionary));
  return std::make_shared<TVXBlockSignalSource>(tvx::DispatchQueue::global(), [signal] { return signal; });
}

TVXSignalSourceRef TVXRequestIdentifierSignalSource() {
  return TVXSignalSourceWithDictionary({{"request_id", std::to_string(static_cast<uint32_t>(tvx::randomUInt64()))}});
}

std::vector<std::string> TVXFilteredCustomFormatIDs(const tvx::Array& ids) {
  std::vector<std::string> filtered;
  for (const auto& id : ids) {
    if (id.isString()) {
      if (!readsAsNumber(id.stringValue())) {
        tvx::consoleLog(tvx::formatString(
            "<Tavrix> Received non-numeric custom template ID. The template ID may be invalid: %@", id.stringValue()));
      }
      filtered.push_back(id.stringValue());
    } else if (id.isNumber()) {
      filtered.push_back(id.isDouble() ? tvx::formatString("%@", id) : std::to_string(id.integerValue()));
    } else {
      tvx::consoleLog(tvx::formatString("<Tavrix> Received non-string custom template ID: %@", id));
    }
  }
  return filtered;
}

TVXSignalSourceRef TVXCustomFormatIDsTypeSignalSource(const tvx::Array& ids) {
  tvx::Dictionary d;
  auto filtered = TVXFilteredCustomFormatIDs(ids);
  if (!filtered.empty()) d["native_custom_templates"] = joined(filtered);
  return TVXSignalSourceWithDictionary(std::move(d));
}

TVXSignalSourceRef TVXTemplateNamesSignalSource(const std::set<std::string>& names) {
  tvx::Dictionary d;
  if (!names.empty()) d["native_templates"] = joined({names.begin(), names.end()});
  return TVXSignalSourceWithDictionary(std::move(d));
}

TVXSignalSourceRef TVXStaticParentAdConfigSignalSource(const tvx::Value& commonConfig, const tvx::Value& adConfig,
                                                       const tvx::Value& parentSignals) {
  auto orEmpty = [](const tvx::Value& v) { return tvx::Value(v.isDictionary() ? v.dictionaryValue() : tvx::Dictionary()); };
  return TVXSignalSourceWithDictionary({{"parent_common_config", orEmpty(commonConfig)},
                                        {"parent_ad_config", orEmpty(adConfig)},
                                        {"parent_signals", orEmpty(parentSignals)}});
}

TVXSignalSourceRef TVXDisplayAreaSignalSource(const std::shared_ptr<tvx::View>& area) {
  tvx::Dictionary d;
  if (area && !area->bounds().isNull()) d["ad_bounds"] = TVXDictionaryFromCGRect(area->bounds());
  return TVXSignalSourceWithDictionary(std::move(d));
}

TVXSignalSourceRef TVXInlineAdaptiveSlotSignalSource() { return TVXSignalSourceWithDictionary({{"inline_adaptive_slot", true}}); }
TVXSignalSourceRef TVXInterscrollerSlotSignalSource() { return TVXSignalSourceWithDictionary({{"interscroller_slot", true}}); }
TVXSignalSourceRef TVXRewardedAdSignalSource() { return TVXSignalSourceWithDictionary({{"is_rewarded_ad", true}}); }

TVXSignalSourceRef TVXSupportsMultipleScenesSignalSource() {
  return liveMainQueueSource([] {
    return std::make_shared<TVXStaticSignal>(tvx::Dictionary{{"multi_scene", tvx::applicationSupportsMultipleScenes()}});
  });
}
