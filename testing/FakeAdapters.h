// Fake mediation adapters for tests and the demo, registered in the class registry by name:
// one that finishes its set-up after a delay, one that fails it, and one that never answers
// (so its set-up times out). The delay runs on the platform clock, so mock time drives it.
// Their instances (FakeLoadingAdapter) load an ad of every format and report its events
// through the delegate the load completion gave back; RecordingEventDelegates stand for the
// SDK's side and record each call in order.
// Registration: test thread; set-up calls arrive on any queue; loads and reports on the caller's.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TavrixMobileAds/TVXMediationAdConfiguration.h"
#include "TavrixMobileAds/TVXMediationAdapter.h"

namespace tvx::testing {

inline constexpr const char* kFakeReadyAdapter = "TVXFakeReadyAdapter";
inline constexpr const char* kFakeFailingAdapter = "TVXFakeFailingAdapter";
inline constexpr const char* kFakeSilentAdapter = "TVXFakeSilentAdapter";
inline constexpr double kFakeReadyAdapterSetUpDelay = 2.0;         // seconds
inline constexpr const char* kFakeFailureDescription = "The fake network refused to start.";
inline constexpr const char* kFakeErrorDomain = "com.tavrix.testing.fake-adapter";

// A current-interface adapter class whose set-up does what it was made for.
class FakeMediationAdapterClass : public TVXMediationAdapterClass {
 public:
  enum class SetUp {
    Succeed,      // calls the handler without error after `delay` seconds
    Fail,         // calls the handler with a kFakeErrorDomain error after `delay` seconds
    NeverAnswer,  // keeps the handler and never calls it
    Throw,        // throws a tvx::Exception from the set-up call
    None,         // does not implement the set-up operation
  };

  FakeMediationAdapterClass(std::string name, SetUp setUp, double delay = 0, TVXVersionNumber adapterVersion = {1, 2, 3},
                            TVXVersionNumber sdkVersion = {4, 5, 6});

  bool respondsToSelector(std::string_view selector) const override;
  bool instancesRespondToSelector(std::string_view selector) const override;
  TVXVersionNumber adapterVersion() const override { return adapterVersion_; }
  TVXVersionNumber adSDKVersion() const override { return sdkVersion_; }
  void setUpWithConfiguration(std::shared_ptr<TVXMediationServerConfiguration> configuration,
                              SetUpCompletionHandler completionHandler) override;

  int setUpCalls() const { return setUpCalls_.load(); }
  // The configuration of the last set-up call.
  std::shared_ptr<TVXMediationServerConfiguration> lastConfiguration() const;
  // Calls the handler kept by a NeverAnswer set-up now (a late answer), without error.
  void answerLate();

 private:
  SetUp setUp_;
  double delay_;
  TVXVersionNumber adapterVersion_;
  TVXVersionNumber sdkVersion_;
  std::atomic<int> setUpCalls_{0};
  mutable std::mutex mutex_;
  std::shared_ptr<TVXMediationServerConfiguration> lastConfiguration_;
  SetUpCompletionHandler pendingHandler_;
};

// Registers the class under its name with an instance factory; returns it.
std::shared_ptr<FakeMediationAdapterClass> registerFakeAdapter(const std::string& name,
                                                               FakeMediationAdapterClass::SetUp setUp,
                                                               double delay = 0);

// The three standard fakes: ready after kFakeReadyAdapterSetUpDelay, failing at once, silent.
struct FakeAdapters {
  std::shared_ptr<FakeMediationAdapterClass> ready;
  std::shared_ptr<FakeMediationAdapterClass> failing;
  std::shared_ptr<FakeMediationAdapterClass> silent;
};
FakeAdapters registerFakeAdapters();

// The calls an event delegate received, in order ("reportImpression",
// "didFailToPresentWithError:<code>", "didRewardUser", ...). Any thread.
class EventDelegateCalls {
 public:
  void record(std::string call);
  std::vector<std::string> calls() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Records the common event calls into a shared EventDelegateCalls.
template <class Interface>
class RecordingEventDelegate : public Interface {
 public:
  explicit RecordingEventDelegate(std::shared_ptr<EventDelegateCalls> calls) : calls_(std::move(calls)) {}
  void reportImpression() override { calls_->record("reportImpression"); }
  void reportClick() override { calls_->record("reportClick"); }
  void willPresentFullScreenView() override { calls_->record("willPresentFullScreenView"); }
  void didFailToPresentWithError(tvx::ErrorRef error) override {
    calls_->record("didFailToPresentWithError:" + std::to_string(error ? error->code() : 0));
  }
  void willDismissFullScreenView() override { calls_->record("willDismissFullScreenView"); }
  void didDismissFullScreenView() override { calls_->record("didDismissFullScreenView"); }

 protected:
  std::shared_ptr<EventDelegateCalls> calls_;
};

class RecordingNativeAdEventDelegate : public RecordingEventDelegate<TVXMediationNativeAdEventDelegate> {
 public:
  using RecordingEventDelegate::RecordingEventDelegate;
  void didPlayVideo() override { calls_->record("didPlayVideo"); }
  void didPauseVideo() override { calls_->record("didPauseVideo"); }
  void didEndVideo() override { calls_->record("didEndVideo"); }
  void didMuteVideo() override { calls_->record("didMuteVideo"); }
  void didUnmuteVideo() override { calls_->record("didUnmuteVideo"); }
};

class RecordingRewardedAdEventDelegate : public RecordingEventDelegate<TVXMediationRewardedAdEventDelegate> {
 public:
  using RecordingEventDelegate::RecordingEventDelegate;
  void didRewardUser() override { calls_->record("didRewardUser"); }
  void didStartVideo() override { calls_->record("didStartVideo"); }
  void didEndVideo() override { calls_->record("didEndVideo"); }
};

// The ad a FakeLoadingAdapter hands back for every format; presenting it is recorded.
class FakeMediationAd : public TVXMediationBannerAd,
                        public TVXMediationInterstitialAd,
                        public TVXMediationRewardedAd,
                        public TVXMediationAppOpenAd {
 public:
  std::shared_ptr<tvx::View> view() const override { return view_; }
  void presentFromViewController(std::shared_ptr<tvx::ViewController> viewController) override;
  int presentations() const { return presentations_.load(); }

 private:
  std::shared_ptr<tvx::View> view_;
  std::atomic<int> presentations_{0};
};

class FakeMediationNativeAd : public TVXMediationNativeAd {
 public:
  std::optional<std::string> headline() const override { return "Fake headline"; }
  std::vector<std::shared_ptr<TVXNativeAdImage>> images() const override { return {}; }
  std::optional<std::string> body() const override { return "Fake body"; }
  std::shared_ptr<TVXNativeAdImage> icon() const override { return nullptr; }
  std::optional<std::string> callToAction() const override { return "Install"; }
  std::optional<tvx::DecimalNumber> starRating() const override { return std::nullopt; }
  std::optional<std::string> store() const override { return std::nullopt; }
  std::optional<std::string> price() const override { return std::nullopt; }
  std::optional<std::string> advertiser() const override { return "Fake advertiser"; }
  std::optional<tvx::Dictionary> extraAssets() const override { return std::nullopt; }
};

// A current-interface adapter instance that implements every load: it keeps the configuration,
// answers the completion at once with its ad (or with `loadError` when set) and keeps the event
// delegate given back, through which report() sends events.
class FakeLoadingAdapter : public TVXMediationAdapter {
 public:
  bool respondsToSelector(std::string_view selector) const override;
  void loadBannerForAdConfiguration(std::shared_ptr<TVXMediationBannerAdConfiguration> adConfiguration,
                                    TVXMediationBannerLoadCompletionHandler completionHandler) override;
  void loadInterstitialForAdConfiguration(std::shared_ptr<TVXMediationInterstitialAdConfiguration> adConfiguration,
                                          TVXMediationInterstitialLoadCompletionHandler completionHandler) override;
  void loadNativeAdForAdConfiguration(std::shared_ptr<TVXMediationNativeAdConfiguration> adConfiguration,
                                      TVXMediationNativeLoadCompletionHandler completionHandler) override;
  void loadRewardedAdForAdConfiguration(std::shared_ptr<TVXMediationRewardedAdConfiguration> adConfiguration,
                                        TVXMediationRewardedLoadCompletionHandler completionHandler) override;
  void loadRewardedInterstitialAdForAdConfiguration(std::shared_ptr<TVXMediationRewardedAdConfiguration> adConfiguration,
                                                    TVXMediationRewardedLoadCompletionHandler completionHandler) override;
  void loadAppOpenAdForAdConfiguration(std::shared_ptr<TVXMediationAppOpenAdConfiguration> adConfiguration,
                                       TVXMediationAppOpenLoadCompletionHandler completionHandler) override;

  tvx::ErrorRef loadError;
  std::shared_ptr<TVXMediationAdConfiguration> lastConfiguration;
  std::shared_ptr<FakeMediationAd> ad = std::make_shared<FakeMediationAd>();
  std::shared_ptr<FakeMediationNativeAd> nativeAd = std::make_shared<FakeMediationNativeAd>();
  // The delegate the last completion gave back (null when it gave none).
  std::shared_ptr<TVXMediationAdEventDelegate> eventDelegate;

 private:
  template <class Configuration, class Handler, class Ad>
  void answer(std::shared_ptr<Configuration> adConfiguration, Handler& completionHandler, std::shared_ptr<Ad> loaded);
};

}  // namespace tvx::testing
