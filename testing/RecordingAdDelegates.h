// App delegates that record what the public ad objects tell them, by event name, in arrival
// order: a banner view's, a full-screen ad's and a native ad loader's and ad's. Main queue only,
// as delegate calls are.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TavrixMobileAds/TVXAdLoader.h"
#include "TavrixMobileAds/TVXBannerView.h"
#include "TavrixMobileAds/TVXFullScreenContentDelegate.h"
#include "TavrixMobileAds/TVXNativeAd.h"

namespace tvx::testing {

struct RecordedEvents {
  size_t count(std::string_view name) const { return static_cast<size_t>(std::count(events.begin(), events.end(), name)); }
  std::vector<std::string> events;
};

// "received", "failed <description>", "impression", "click", "willPresent", "willDismiss",
// "didDismiss"; a failure's error is also kept.
struct RecordingBannerDelegate : TVXBannerViewDelegate, RecordedEvents {
  bool respondsToSelector(std::string_view) const override { return true; }
  void bannerViewDidReceiveAd(const std::shared_ptr<TVXBannerView>&) override { events.push_back("received"); }
  void bannerViewDidFailToReceiveAdWithError(const std::shared_ptr<TVXBannerView>&, const tvx::ErrorRef& error) override {
    events.push_back("failed " + error->localizedDescription());
    errors.push_back(error);
  }
  void bannerViewDidRecordImpression(const std::shared_ptr<TVXBannerView>&) override { events.push_back("impression"); }
  void bannerViewDidRecordClick(const std::shared_ptr<TVXBannerView>&) override { events.push_back("click"); }
  void bannerViewWillPresentScreen(const std::shared_ptr<TVXBannerView>&) override { events.push_back("willPresent"); }
  void bannerViewWillDismissScreen(const std::shared_ptr<TVXBannerView>&) override { events.push_back("willDismiss"); }
  void bannerViewDidDismissScreen(const std::shared_ptr<TVXBannerView>&) override { events.push_back("didDismiss"); }
  std::vector<tvx::ErrorRef> errors;
};

// "willPresent", "willDismiss", "didDismiss", "impression", "click", "fail <code>"; it says it
// does not answer did-present, so the ad skips that call.
struct RecordingContentDelegate : TVXFullScreenContentDelegate, RecordedEvents {
  bool respondsToSelector(std::string_view selector) const override { return selector != "adDidPresentFullScreenContent:"; }
  void adWillPresentFullScreenContent(const tvx::ObjectRef&) override { events.push_back("willPresent"); }
  void adWillDismissFullScreenContent(const tvx::ObjectRef&) override { events.push_back("willDismiss"); }
  void adDidDismissFullScreenContent(const tvx::ObjectRef&) override { events.push_back("didDismiss"); }
  void adDidRecordImpression(const tvx::ObjectRef&) override { events.push_back("impression"); }
  void adDidRecordClick(const tvx::ObjectRef&) override { events.push_back("click"); }
  void adDidFailToPresentFullScreenContentWithError(const tvx::ObjectRef&, const tvx::ErrorRef& error) override {
    events.push_back("fail " + std::to_string(error->code()));
  }
};

// The loader's native ads and errors (every one, and the last), and the ad's "impression" and
// "click"; it answers only those two of the ad's calls.
struct RecordingNativeAdDelegate : TVXNativeAdLoaderDelegate, TVXNativeAdDelegate, RecordedEvents {
  bool respondsToSelector(std::string_view s) const override {
    return s == "nativeAdDidRecordImpression:" || s == "nativeAdDidRecordClick:";
  }
  void adLoaderDidFailToReceiveAdWithError(const std::shared_ptr<TVXAdLoader>&, const tvx::ErrorRef& error) override {
    errors.push_back(error);
    failure = error;
  }
  void adLoaderDidReceiveNativeAd(const std::shared_ptr<TVXAdLoader>&, const std::shared_ptr<TVXNativeAd>& nativeAd) override {
    ads.push_back(nativeAd);
    ad = nativeAd;
  }
  void nativeAdDidRecordImpression(const std::shared_ptr<TVXNativeAd>&) override { events.push_back("impression"); }
  void nativeAdDidRecordClick(const std::shared_ptr<TVXNativeAd>&) override { events.push_back("click"); }
  std::vector<std::shared_ptr<TVXNativeAd>> ads;
  std::vector<tvx::ErrorRef> errors;
  std::shared_ptr<TVXNativeAd> ad;
  tvx::ErrorRef failure;
};

}  // namespace tvx::testing
