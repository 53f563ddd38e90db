// What a current-interface adapter reports back about an ad it loaded: the event delegates that
// the SDK's renderers implement and hand to the adapter from the load completion. Adapters call
// them from any thread; implementations hop to the queue they need.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"

class TVX_EXPORT TVXMediationAdEventDelegate : public tvx::Object {
 public:
  virtual void reportImpression() = 0;
  virtual void reportClick() = 0;
  virtual void willPresentFullScreenView() = 0;
  virtual void didFailToPresentWithError(tvx::ErrorRef error) = 0;
  virtual void willDismissFullScreenView() = 0;
  virtual void didDismissFullScreenView() = 0;
};

class TVX_EXPORT TVXMediationBannerAdEventDelegate : public TVXMediationAdEventDelegate {};
class TVX_EXPORT TVXMediationInterstitialAdEventDelegate : public TVXMediationAdEventDelegate {};
class TVX_EXPORT TVXMediationAppOpenAdEventDelegate : public TVXMediationAdEventDelegate {};

class TVX_EXPORT TVXMediationNativeAdEventDelegate : public TVXMediationAdEventDelegate {
 public:
  virtual void didPlayVideo() = 0;
  virtual void didPauseVideo() = 0;
  virtual void didEndVideo() = 0;
  virtual void didMuteVideo() = 0;
  virtual void didUnmuteVideo() = 0;
};

class TVX_EXPORT TVXMediationRewardedAdEventDelegate : public TVXMediationAdEventDelegate {
 public:
  virtual void didRewardUser() = 0;
  virtual void didStartVideo() = 0;
  virtual void didEndVideo() = 0;
};
