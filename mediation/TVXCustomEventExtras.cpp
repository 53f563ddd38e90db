/*
 * Keeps one dictionary of extras per label; setting a label again replaces its dictionary whole,
 * without merging.
 */
#include "TavrixMobileAds/TVXCustomEventExtras.h"

#include "foundation/TVXReporting.h"
#include "platform/foundation/Console.h"

void TVXCustomEventExtras::setExtrasForLabel(std::optional<tvx::Dictionary> extras,
                                             std::optional<std::string_view> label) {
  TVXLogPublicAPIUsage("-[TVXCustomEventExtras setExtras:forLabel:]", nullptr);
  if (!label) {
    tvx::consoleLog("<Tavrix> Must specify a label for extras.");
    return;
  }
  // Null extras leave the label's stored dictionary as it is; they do not clear it.
  if (!extras) return;
  extras_[std::string(*label)] = tvx::Value(std::move(*extras));
}

std::optional<tvx::Dictionary> TVXCustomEventExtras::extrasForLabel(std::string_view label) const {
  auto it = extras_.find(label);
  if (it == extras_.end() || !it->second.isDictionary()) return std::nullopt;
  return it->second.dictionaryValue();
}

void TVXCustomEventExtras::removeAllExtras() {
  TVXLogPublicAPIUsage("-[TVXCustomEventExtras removeAllExtras]", nullptr);
  extras_.clear();
}

// Returns a reference to the live store, so later changes show through it; copy it to keep a
// snapshot.
const tvx::Dictionary& TVXCustomEventExtras::allExtras() {
  TVXLogPublicAPIUsage("-[TVXCustomEventExtras allExtras]", nullptr);
  return extras_;
}
