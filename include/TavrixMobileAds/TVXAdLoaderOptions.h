// Options of an ad load (numbers of ads, video behaviour, …). Each option may add parameters to
// the ad request. Plain value objects: fill them before the load.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <cstdint>
#include <optional>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// The ad loader's ad types (TVXAdLoader).
TVX_EXPORT extern const char* const TVXAdLoaderAdTypeNative;        // "6"
TVX_EXPORT extern const char* const TVXAdLoaderAdTypeCustomNative;  // "3"
TVX_EXPORT extern const char* const TVXAdLoaderAdTypeTVPBanner;     // "-1"

class TVX_EXPORT TVXAdLoaderOptions : public tvx::Object {
 public:
  // The request parameters the option adds; nullopt for none. Any thread.
  virtual std::optional<tvx::Dictionary> requestParameters() const;
};

// How many ads one ad loader request asks for (1 by default); adds "max_num_ads". The ad loader
// refuses a load whose count is below 1.
class TVX_EXPORT TVXMultipleAdsAdLoaderOptions : public TVXAdLoaderOptions {
 public:
  int64_t numberOfAds() const { return numberOfAds_; }
  void setNumberOfAds(int64_t numberOfAds) { numberOfAds_ = numberOfAds; }
  std::optional<tvx::Dictionary> requestParameters() const override;

 private:
  int64_t numberOfAds_ = 1;
};
