/*
 * Stores an optional parameter dictionary beside a JSON-safe form that the setter derives from it
 * and clears with it, so a copy can take both as they stand without converting again.
 */
#include "TavrixMobileAds/TVXExtras.h"

#include "foundation/TVXJSON.h"

void TVXExtras::setAdditionalParameters(std::optional<tvx::Dictionary> parameters) {
  additionalParameters_ = std::move(parameters);
  if (additionalParameters_) {
    JSONSafeAdditionalParameters_ = TVXJSONSafeDictionary(tvx::Value(*additionalParameters_));
  } else {
    JSONSafeAdditionalParameters_.reset();
  }
}

std::shared_ptr<TVXExtras> TVXExtras::makeEmpty() const { return std::make_shared<TVXExtras>(); }

std::shared_ptr<TVXExtras> TVXExtras::copy() const {
  auto extras = makeEmpty();
  extras->additionalParameters_ = additionalParameters_;
  extras->JSONSafeAdditionalParameters_ = JSONSafeAdditionalParameters_;
  return extras;
}
