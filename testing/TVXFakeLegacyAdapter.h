// Fake legacy adapters and custom events for tests and the demo, registered in the class
// registry by name. A test scripts what the next load does (an ad, a failure with or without an
// error, no ad, a throw, silence), how often the result is reported, and on which queue; and it
// drives the user events afterwards through the last instance made. Registration and scripting:
// test thread; loads arrive on the main queue and report on the scripted queue (the caller's by
// default).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TavrixMobileAds/TVXCustomEvent.h"
#include "TavrixMobileAds/TVXMAdNetworkAdapter.h"
#include "TavrixMobileAds/TVXMediationAdapter.h"
#include "platform/foundation/Dispatch.h"
#include "platform/uikit/View.h"

namespace tvx::testing {

inline constexpr const char* kFakeLegacyAdapter = "TVXFakeLegacyAdapter";
inline constexpr const char* kFakeCustomEventBanner = "TVXFakeCustomEventBanner";
inline constexpr const char* kFakeCustomEventInterstitial = "TVXFakeCustomEventInterstitial";
inline constexpr const char* kFakeCustomEventNative = "TVXFakeCustomEventNative";
inline constexpr const char* kFakeLegacyNativeHeadline = "Fresh legacy headline";
inline constexpr const char* kFakeLegacyErrorDomain = "com.tavrix.testing.fake-legacy";

// What a fake's load does.
struct FakeLegacyScript {
  enum class Result {
    Ad,                // a banner view, "received" for a full-screen ad, a FakeLegacyNativeAd
    Fail,              // a kFakeLegacyErrorDomain error, code 7
    FailWithoutError,  // a failure that carries no error
    NoAd,              // a nil banner view or native ad (full-screen: as Ad)
    ForeignAd,         // native: an ad that is no library object (tvx::Object)
    Throw,             // throws tvx::Exception from the load call
    Silent,            // never answers
  };
  Result result = Result::Ad;
  int reports = 1;                       // how many times the result is reported
  tvx::DispatchQueueRef callbackQueue;   // where results and events are reported; null: at once
  tvx::Size viewSize{320, 50};
  bool takesSizeChanges = false;         // the adapter answers "changeAdSizeTo:"
  bool answersNative = true;             // the adapter answers "getNativeAdWithAdTypes:options:"
  bool handlesClicks = false;            // native: the network counts clicks itself
  bool handlesImpressions = false;       // native: the network counts impressions itself
  enum class PresentThrow { None, Exception, Other };
  PresentThrow presentThrow = PresentThrow::None;  // present throws tvx::Exception, or an int
};

// The calls a fake instance received, in order ("getBannerWithSize:320x50", "getInterstitial",
// "present", "stopBeingDelegate", "requestBannerAd:<parameter>/<label>", ...). Any thread.
class FakeLegacyCalls {
 public:
  void record(std::string call);
  std::vector<std::string> calls() const;
  size_t count(const std::string& call) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

class FakeLegacyAdapter;
class FakeCustomEventBanner;
class FakeCustomEventInterstitial;
class FakeCustomEventNative;

// The native ad a fake delivers: fixed assets (the headline kFakeLegacyNativeHeadline) and a
// record of the SDK's calls into its hooks ("didRenderInView", "didRecordImpression",
// "didRecordClickOnAssetWithName:<name>", "didUntrackView") in the fake's calls. Any thread.
class FakeLegacyNativeAd : public tvx::Object, public TVXMediatedUnifiedNativeAd {
 public:
  explicit FakeLegacyNativeAd(std::shared_ptr<FakeLegacyCalls> calls) : calls_(std::move(calls)) {}
  bool respondsToSelector(std::string_view selector) const override;
  std::optional<std::string> headline() const override { return kFakeLegacyNativeHeadline; }
  std::vector<std::shared_ptr<TVXNativeAdImage>> images() const override { return {}; }
  std::optional<std::string> body() const override { return "A body from the fake network."; }
  std::shared_ptr<TVXNativeAdImage> icon() const override { return nullptr; }
  std::optional<std::string> callToAction() const override { return "Open"; }
  std::optional<tvx::DecimalNumber> starRating() const override { return std::nullopt; }
  std::optional<std::string> store() const override { return std::nullopt; }
  std::optional<std::string> price() const override { return std::nullopt; }
  std::optional<std::string> advertiser() const override { return "Fake Advertiser"; }
  std::optional<tvx::Dictionary> extraAssets() const override { return std::nullopt; }
  void didRenderInView(std::shared_ptr<tvx::View> view, const TVXAssetViewMap& clickableAssetViews,
                       const TVXAssetViewMap& nonclickableAssetViews,
                       std::shared_ptr<tvx::ViewController> viewController) override;
  void didRecordImpression() override { calls_->record("didRecordImpression"); }
  void didRecordClickOnAssetWithName(const std::string& assetName, std::shared_ptr<tvx::View> view,
                                     std::shared_ptr<tvx::ViewController> viewController) override;
  void didUntrackView(std::shared_ptr<tvx::View>) override { calls_->record("didUntrackView"); }

 private:
  std::shared_ptr<FakeLegacyCalls> calls_;
};

// The class of every fake: its kind says which interface its instances speak.
class FakeLegacyAdapterClass : public TVXMAdNetworkAdapterClass,
                               public TVXCustomEventBannerClass,
                               public TVXCustomEventInterstitialClass,
                               public TVXCustomEventNativeAdClass {
 public:
  enum class Kind { Adapter, CustomEventBanner, CustomEventInterstitial, CustomEventNative };
  FakeLegacyAdapterClass(std::string name, Kind kind);

  bool instancesRespondToSelector(std::string_view selector) const override;
  std::string legacyAdapterVersion() const override { return "1.0.0"; }
  Kind kind() const { return kind_; }

  FakeLegacyScript script() const;
  void setScript(FakeLegacyScript script);
  const std::shared_ptr<FakeLegacyCalls>& calls() const { return calls_; }
  // The last instance made, of each kind (null before the first).
  std::shared_ptr<FakeLegacyAdapter> lastAdapter() const;
  std::shared_ptr<FakeCustomEventBanner> lastBanner() const;
  std::shared_ptr<FakeCustomEventInterstitial> lastInterstitial() const;
  std::shared_ptr<FakeCustomEventNative> lastNative() const;
  std::shared_ptr<tvx::Object> makeInstance();

 private:
  const Kind kind_;
  const std::shared_ptr<FakeLegacyCalls> calls_ = std::make_shared<FakeLegacyCalls>();
  mutable std::mutex mutex_;
  FakeLegacyScript script_;
  std::weak_ptr<tvx::Object> last_;
};

// Runs `report` on the script's queue, or at once without one.
void runOnScriptQueue(const FakeLegacyScript& script, std::function<void()> report);

// A legacy adapter instance: reports through its connector.
class FakeLegacyAdapter : public TVXMAdNetworkAdapter {
 public:
  FakeLegacyAdapter(FakeLegacyScript script, std::shared_ptr<FakeLegacyCalls> calls)
      : script_(std::move(script)), calls_(std::move(calls)) {}
  bool respondsToSelector(std::string_view selector) const override;
  void initWithTVXMAdNetworkConnector(std::weak_ptr<TVXMAdNetworkConnector> connector) override;
  void getBannerWithSize(TVXAdSize adSize) override;
  void getInterstitial() override;
  void getNativeAdWithAdTypes(std::vector<std::string> adTypes, TVXAdLoaderOptionsArray options) override;
  bool handlesUserClicks() const override { return script_.handlesClicks; }
  bool handlesUserImpressions() const override { return script_.handlesImpressions; }
  void stopBeingDelegate() override { calls_->record("stopBeingDelegate"); }
  void presentInterstitialFromRootViewController(std::shared_ptr<tvx::ViewController> rootViewController) override;
  void changeAdSizeTo(TVXAdSize adSize) override { sizes.push_back(adSize); }

  std::shared_ptr<TVXMAdNetworkConnector> connector() const { return connector_.lock(); }
  // Calls the connector on the script's queue (nothing once it is gone).
  void report(std::function<void(TVXMAdNetworkConnector&, TVXMAdNetworkAdapter*)> call);
  // The views handed over, in order.
  std::vector<std::shared_ptr<tvx::View>> views;
  std::shared_ptr<tvx::ViewController> presentedFrom;
  std::vector<TVXAdSize> sizes;  // changeAdSizeTo calls
  // The native ads handed over, in order, and the options of the native load.
  std::vector<std::shared_ptr<FakeLegacyNativeAd>> nativeAds;
  TVXAdLoaderOptionsArray nativeOptions;

 private:
  enum class Load { Banner, Interstitial, Native };
  void answerLoad(Load load);
  FakeLegacyScript script_;
  std::shared_ptr<FakeLegacyCalls> calls_;
  std::weak_ptr<TVXMAdNetworkConnector> connector_;
};

class FakeCustomEventBanner : public TVXCustomEventBanner {
 public:
  FakeCustomEventBanner(FakeLegacyScript script, std::shared_ptr<FakeLegacyCalls> calls)
      : script_(std::move(script)), calls_(std::move(calls)) {}
  void requestBannerAd(TVXAdSize adSize, std::optional<std::string> serverParameter, std::optional<std::string> serverLabel,
                       std::shared_ptr<TVXCustomEventRequest> request) override;
  // Calls the delegate on the script's queue (nothing once it is gone).
  void report(std::function<void(TVXCustomEventBannerDelegate&, TVXCustomEventBanner*)> call);
  std::shared_ptr<TVXCustomEventRequest> lastRequest;
  std::vector<std::shared_ptr<tvx::View>> views;

 private:
  FakeLegacyScript script_;
  std::shared_ptr<FakeLegacyCalls> calls_;
};

class FakeCustomEventInterstitial : public TVXCustomEventInterstitial {
 public:
  FakeCustomEventInterstitial(FakeLegacyScript script, std::shared_ptr<FakeLegacyCalls> calls)
      : script_(std::move(script)), calls_(std::move(calls)) {}
  void requestInterstitialAdWithParameter(std::optional<std::string> serverParameter, std::optional<std::string> serverLabel,
                                          std::shared_ptr<TVXCustomEventRequest> request) override;
  void presentFromRootViewController(std::shared_ptr<tvx::ViewController> rootViewController) override;
  void report(std::function<void(TVXCustomEventInterstitialDelegate&, TVXCustomEventInterstitial*)> call);
  std::shared_ptr<TVXCustomEventRequest> lastRequest;
  std::shared_ptr<tvx::ViewController> presentedFrom;

 private:
  FakeLegacyScript script_;
  std::shared_ptr<FakeLegacyCalls> calls_;
};

class FakeCustomEventNative : public TVXCustomEventNativeAd {
 public:
  FakeCustomEventNative(FakeLegacyScript script, std::shared_ptr<FakeLegacyCalls> calls)
      : script_(std::move(script)), calls_(std::move(calls)) {}
  void requestNativeAdWithParameter(std::optional<std::string> serverParameter, std::shared_ptr<TVXCustomEventRequest> request,
                                    std::vector<std::string> adTypes, TVXAdLoaderOptionsArray options,
                                    std::shared_ptr<tvx::ViewController> rootViewController) override;
  bool handlesUserClicks() const override { return script_.handlesClicks; }
  bool handlesUserImpressions() const override { return script_.handlesImpressions; }
  void report(std::function<void(TVXCustomEventNativeAdDelegate&, TVXCustomEventNativeAd*)> call);
  std::shared_ptr<TVXCustomEventRequest> lastRequest;
  std::shared_ptr<tvx::ViewController> rootViewController;
  TVXAdLoaderOptionsArray options;
  std::vector<std::shared_ptr<FakeLegacyNativeAd>> nativeAds;

 private:
  FakeLegacyScript script_;
  std::shared_ptr<FakeLegacyCalls> calls_;
};

// Registers a fake class of the kind under the name; returns it.
std::shared_ptr<FakeLegacyAdapterClass> registerFakeLegacyAdapter(const std::string& name,
                                                                  FakeLegacyAdapterClass::Kind kind,
                                                                  FakeLegacyScript script = {});

}  // namespace tvx::testing
