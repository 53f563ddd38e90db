/*
 * Turns configured mute reasons into objects with a text and a URL to ping, dropping entries that
 * lack either string.
 */
#include "TavrixMobileAds/TVXMuteThisAdReason.h"

#include "foundation/TVXCollections.h"
#include "foundation/TVXURLUtilities.h"

std::shared_ptr<TVXMuteThisAdReason> TVXMuteThisAdReason::createWithDictionary(const tvx::Value& dictionary) {
  tvx::Value reason = TVXObjectForKeyIfIsKindOfClass(dictionary, "reason", TVXClass::String);
  tvx::Value pingURL = TVXObjectForKeyIfIsKindOfClass(dictionary, "ping_url", TVXClass::String);
  if (reason.isNull() || pingURL.isNull()) return nullptr;
  return std::make_shared<TVXMuteThisAdReason>(reason.stringValue(), TVXURLFromString(pingURL.stringValue()));
}

std::optional<std::vector<TVXMuteThisAdReasonRef>> TVXMuteThisAdReasonFromMuteReasonsConfigurationArray(const tvx::Value& array) {
  std::vector<TVXMuteThisAdReasonRef> reasons;
  TVXIterateArrayIfIsKindOfClass(array, TVXClass::Dictionary, [&](const tvx::Value& element) {
    if (auto reason = TVXMuteThisAdReason::createWithDictionary(element)) reasons.push_back(std::move(reason));
  });
  // Two dictionaries of which one has no ping_url give a vector of one. If neither is usable the
  // result is nullopt, so callers do not receive an empty vector.
  if (reasons.empty()) return std::nullopt;
  return reasons;
}
