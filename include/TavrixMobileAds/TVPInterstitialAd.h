// The publisher-console interstitial: an interstitial loaded from a console ad unit. Same
// threads as TVXInterstitialAd.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "TavrixMobileAds/TVPRequest.h"
#include "TavrixMobileAds/TVXExport.h"
#include "TavrixMobileAds/TVXInterstitialAd.h"

class TVX_EXPORT TVPInterstitialAd : public TVXInterstitialAd {
 public:
  using LoadCompletionHandler = std::function<void(const std::shared_ptr<TVPInterstitialAd>& ad, const tvx::ErrorRef& error)>;

  // As TVXInterstitialAd::loadWithAdUnitID, delivering a TVPInterstitialAd.
  static void loadWithVarnelAdUnitID(const std::string& adUnitID, const std::shared_ptr<TVPRequest>& request,
                                     LoadCompletionHandler completionHandler);

  std::string description() const override { return "<TVPInterstitialAd>"; }

  // Internal.
  static std::shared_ptr<TVPInterstitialAd> createWithFullScreenAd(std::shared_ptr<TVXFullScreenAd> fullScreenAd);
  using TVXInterstitialAd::TVXInterstitialAd;
};
