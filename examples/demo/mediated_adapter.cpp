/*
 * Registers an adapter class together with a factory that makes its adapters. A load succeeds at
 * once: the adapter hands a new interstitial to the completion handler and keeps the event
 * delegate it returns. Presenting then only reports events to that delegate and draws nothing.
 */
#include "mediated_adapter.h"

#include <memory>

#include "TavrixMobileAds/TVXMediationAdConfiguration.h"
#include "TavrixMobileAds/TVXMediationAdapter.h"
#include "platform/foundation/Dispatch.h"

namespace {

constexpr char kLoadInterstitial[] = "loadInterstitialForAdConfiguration:completionHandler:";

// The unnamed namespace keeps this class apart from the one of the same name in startup_step.cpp;
// otherwise the program would define one class twice.
class DemoAdapterClass : public TVXMediationAdapterClass {
 public:
  DemoAdapterClass() : TVXAdapterClass(kDemoMediatedAdapter) {}
  bool instancesRespondToSelector(std::string_view selector) const override { return selector == kLoadInterstitial; }
  TVXVersionNumber adapterVersion() const override { return {1, 0, 0}; }
  TVXVersionNumber adSDKVersion() const override { return {1, 0, 0}; }
};

class DemoInterstitial : public TVXMediationInterstitialAd {
 public:
  std::weak_ptr<TVXMediationInterstitialAdEventDelegate> delegate;
  void presentFromViewController(std::shared_ptr<tvx::ViewController>) override {
    // Without a living delegate nobody can receive the events, so presenting does nothing.
    auto events = delegate.lock();
    if (!events) return;
    events->willPresentFullScreenView();
    events->reportImpression();
    events->reportClick();
    // The delayed block holds the delegate weakly, so it doesn't extend its life; if it is gone
    // after 0.3 s, no dismissal is reported.
    std::weak_ptr<TVXMediationInterstitialAdEventDelegate> weak = events;
    tvx::DispatchQueue::main()->afterSeconds(0.3, [weak] {
      if (auto events = weak.lock()) {
        events->willDismissFullScreenView();
        events->didDismissFullScreenView();
      }
    });
  }
};

class DemoAdapter : public TVXMediationAdapter {
 public:
  bool respondsToSelector(std::string_view selector) const override { return selector == kLoadInterstitial; }
  void loadInterstitialForAdConfiguration(std::shared_ptr<TVXMediationInterstitialAdConfiguration>,
                                          TVXMediationInterstitialLoadCompletionHandler completionHandler) override {
    auto ad = std::make_shared<DemoInterstitial>();
    ad->delegate = completionHandler(ad, nullptr);
  }
};

}  // namespace

void registerDemoMediatedAdapter() {
  TVXRegisterAdapterClass(std::make_shared<DemoAdapterClass>(), [] { return std::make_shared<DemoAdapter>(); });
}
