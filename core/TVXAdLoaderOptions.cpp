/*
 * Defines the ad type strings and the base options: no request parameters, and a copy that carries
 * no subclass state.
 */
#include "TavrixMobileAds/TVXAdLoaderOptions.h"

const char* const TVXAdLoaderAdTypeNative = "6";
const char* const TVXAdLoaderAdTypeCustomNative = "3";
const char* const TVXAdLoaderAdTypeTVPBanner = "-1";

std::optional<tvx::Dictionary> TVXAdLoaderOptions::requestParameters() const { return std::nullopt; }

std::shared_ptr<TVXAdLoaderOptions> TVXAdLoaderOptions::copy() const { return std::make_shared<TVXAdLoaderOptions>(); }
