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
  // The delegate the first answer gave back, and whether the second answer got one.
  std::shared_ptr<TVXMediationAdEventDelegate> delegate() const;
  int delegatesGiven() const { return delegatesGiven_.load(); }
  // Answers a Later load now with the ad.
  void answerNow();
  // Drops the last ad (as an adapter that released it).
  void dropAd();

  // Used by the instances.
  void recordLoad(const std::string& selector, std::shared_ptr<TVXMediationAdConfiguration> configuration,
                  std::shared_ptr<FakeCurrentMediationAd> ad, std::function<void()> answerLater);
  void recordDelegate(std::shared_ptr<TVXMediationAdEventDelegate> delegate);

 private:
  mutable std::mutex mutex_;
  FakeMediationScript script_;
  std::atomic<int> loads_{0};
  std::atomic<int> delegatesGiven_{0};
  std::vector<std::string> selectors_;
  std::shared_ptr<TVXMediationAdConfiguration> lastConfiguration_;
  std::shared_ptr<FakeCurrentMediationAd> lastAd_;
  std::shared_ptr<TVXMediationAdEventDelegate> delegate_;
  std::function<void()> pending_;
};

// Registers a current-interface class of that name whose instances follow the state's script.
std::shared_ptr<FakeMediationAdapterState> registerFakeCurrentAdapter(const std::string& name,
                                                                      FakeMediationScript script = {});

}  // namespace tvx::testing
