// A scriptable current-interface adapter for renderer tests: a test registers a class by name
// with a script that says how its instances answer a load (an ad, an error, neither, an ad
// without a view, two answers, a throw, or no answer until told), on which thread (the calling
// one or a global queue), and reads back the configuration, the event delegate given back and
// the presentations. The ad reports its events through that delegate when the test says so.
// Scripting and reading: test thread; loads arrive on the main queue.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TavrixMobileAds/TVXMediationAdConfiguration.h"
#include "TavrixMobileAds/TVXMediationAdapter.h"

namespace tvx::testing {

inline constexpr const char* kFakeMediationErrorDomain = "com.tavrix.testing.fake-mediation";

struct FakeMediationScript {
  enum class Answer {
    Ad,           // the ad
    Error,        // a kFakeMediationErrorDomain error with `errorCode`
    NoAdNoError,  // neither
    AdNoView,     // a banner ad whose view is null
    Twice,        // the ad, then an error
    Throw,        // throws a tvx::Exception from the load call
    Later,        // keeps the completion until answerNow()
  };
  Answer answer = Answer::Ad;
  bool offMainThread = false;  // answer from a global queue
  long errorCode = 3;
  // Native loads: what the native ad says it does itself, and whether it has video.
  bool nativeHandlesClicks = false;
  bool nativeHandlesImpressions = false;
  bool nativeHasVideo = false;
};

// The ad handed back for native loads: fixed assets ("Fake headline", one image of aspect ratio
// 2, an AdChoices view), a media view, the video facts the script gives, and a record of the
// SDK's calls into its hooks (on the thread that made them).
class FakeCurrentNativeAd : public TVXMediationNativeAd {
 public:
  explicit FakeCurrentNativeAd(const FakeMediationScript& script);
  bool respondsToSelector(std::string_view selector) const override;

  std::optional<std::string> headline() const override { return "Fake headline"; }
  std::vector<std::shared_ptr<TVXNativeAdImage>> images() const override { return images_; }
  std::optional<std::string> body() const override { return "Fake body"; }
  std::shared_ptr<TVXNativeAdImage> icon() const override { return nullptr; }
  std::optional<std::string> callToAction() const override { return "Install"; }
  std::optional<tvx::DecimalNumber> starRating() const override { return std::nullopt; }
  std::optional<std::string> store() const override { return std::nullopt; }
  std::optional<std::string> price() const override { return std::nullopt; }
  std::optional<std::string> advertiser() const override { return "Fake advertiser"; }
  std::optional<tvx::Dictionary> extraAssets() const override { return std::nullopt; }
  std::shared_ptr<tvx::View> adChoicesView() const override { return adChoicesView_; }
  std::shared_ptr<tvx::View> mediaView() const override { return mediaView_; }
  bool hasVideoContent() const override { return hasVideo_; }
  double mediaContentAspectRatio() const override { return 1.5; }
  double duration() const override { return 30; }
  bool handlesUserClicks() const override { return handlesClicks_; }
  bool handlesUserImpressions() const override { return handlesImpressions_; }

  void didRenderInView(std::shared_ptr<tvx::View> view, const TVXAssetViewMap& clickableAssetViews,
                       const TVXAssetViewMap& nonclickableAssetViews, std::shared_ptr<tvx::ViewController> viewController) override;
  void didRecordImpression() override;
  void didRecordClickOnAssetWithName(const std::string& assetName, std::shared_ptr<tvx::View> view,
                                     std::shared_ptr<tvx::ViewController> viewController) override;
  void didUntrackView(std::shared_ptr<tvx::View> view) override;

  // The hooks called, in order: "render <clickable asset keys>", "impression", "click <asset>",
  // "untrack".
  std::vector<std::string> hookCalls() const;
  std::shared_ptr<tvx::View> renderedView() const;

 private:
  const bool handlesClicks_;
  const bool handlesImpressions_;
  const bool hasVideo_;
  std::vector<std::shared_ptr<TVXNativeAdImage>> images_;
  std::shared_ptr<tvx::View> adChoicesView_;
  std::shared_ptr<tvx::View> mediaView_;
  mutable std::mutex mutex_;
  std::vector<std::string> hookCalls_;
  std::weak_ptr<tvx::View> renderedView_;
};

// The ad handed back for every full-screen format and banners; presenting it is recorded and,
// when `reportOnPresent`, reports will-present and an impression through the delegate.
class FakeCurrentMediationAd : public TVXMediationBannerAd,
                               public TVXMediationInterstitialAd,
                               public TVXMediationRewardedAd,
                               public TVXMediationAppOpenAd {
 public:
  explicit FakeCurrentMediationAd(bool withView);
  std::shared_ptr<tvx::View> view() const override { return view_; }
  void presentFromViewController(std::shared_ptr<tvx::ViewController> viewController) override;
  int presentations() const { return presentations_.load(); }
  std::function<void()> onPresent;

 private:
  std::shared_ptr<tvx::View> view_;
  std::atomic<int> presentations_{0};
};

// What one registered class's instances did, shared by them.
class FakeMediationAdapterState {
 public:
  FakeMediationScript script() const;
  void setScript(FakeMediationScript script);
  int loads() const { return loads_.load(); }
  // Load operation names in order ("loadBannerForAdConfiguration:completionHandler:", ...).
  std::vector<std::string> loadSelectors() const;
  std::shared_ptr<TVXMediationAdConfiguration> lastConfiguration() const;
  std::shared_ptr<FakeCurrentMediationAd> lastAd() const;
  std::shared_ptr<FakeCurrentNativeAd> lastNativeAd() const;
  // The delegate the first answer gave back, and whether the second answer got one.
  std::shared_ptr<TVXMediationAdEventDelegate> delegate() const;
  int delegatesGiven() const { return delegatesGiven_.load(); }
  // Answers a Later load now with the ad.
  void answerNow();
  // Drops the last ad and native ad (as an adapter that released them).
  void dropAd();

  // Used by the instances.
  void recordLoad(const std::string& selector, std::shared_ptr<TVXMediationAdConfiguration> configuration,
                  std::shared_ptr<FakeCurrentMediationAd> ad, std::function<void()> answerLater);
  void recordNativeAd(std::shared_ptr<FakeCurrentNativeAd> ad);
  void recordDelegate(std::shared_ptr<TVXMediationAdEventDelegate> delegate);

 private:
  mutable std::mutex mutex_;
  FakeMediationScript script_;
  std::atomic<int> loads_{0};
  std::atomic<int> delegatesGiven_{0};
  std::vector<std::string> selectors_;
  std::shared_ptr<TVXMediationAdConfiguration> lastConfiguration_;
  std::shared_ptr<FakeCurrentMediationAd> lastAd_;
  std::shared_ptr<FakeCurrentNativeAd> lastNativeAd_;
  std::shared_ptr<TVXMediationAdEventDelegate> delegate_;
  std::function<void()> pending_;
};

// Registers a current-interface class of that name whose instances follow the state's script.
std::shared_ptr<FakeMediationAdapterState> registerFakeCurrentAdapter(const std::string& name,
                                                                      FakeMediationScript script = {});

}  // namespace tvx::testing
