// The shared base of the renderers for current-interface adapters: it keeps the render's state,
// makes the ad's event context, ties the rendered SDK ad to itself and answers the adapter's
// event calls by posting the ad's notifications (nothing is posted once the SDK ad is gone).
// Event calls may come on any thread: impressions and clicks are posted at once, the
// presentation notifications from the main queue.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "TavrixMobileAds/TVXMediationAdEventDelegate.h"
#include "TavrixMobileAds/TVXMediationAdapter.h"
#include "core/TVXAdRendering.h"
#include "foundation/TVXAdContent.h"
#include "foundation/TVXEventContext.h"
#include "platform/foundation/Value.h"

// The adapter is handed an event relay of its format's interface (TVXMediationEventRelay), which
// the renderer owns and which refers back to the renderer weakly.
class TVXRTBMediationRenderer : public TVXAdRendering {
 public:
  // Stores the render's inputs and makes the event context; subclasses call it first.
  void renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction, const tvx::Value& adConfiguration,
                                   TVXAdRenderingCompletionHandler completionHandler) override;

  // Remembers the ad weakly and adds an intermission for it, then this renderer, as its monitors.
  void loadAd(const std::shared_ptr<TVXAdContent>& ad);

  virtual void willPresentFullScreenView();
  virtual void willDismissFullScreenView();
  virtual void didDismissFullScreenView();
  // The ad's click for the click monitors and pings, without a second app callback: first call only.
  void pingClickURLsWithoutDelegateCallbackOnce();
  virtual void reportImpression();
  virtual void reportClick();
  virtual void didFailToPresentWithError(tvx::ErrorRef error);

  std::shared_ptr<TVXAdContent> adContent() const;
  const TVXEventContextRef& context() const { return context_; }
  const TVXServerTransactionRef& transaction() const { return transaction_; }
  const tvx::Value& adConfiguration() const { return adConfiguration_; }

 protected:
  // Calls the pipeline's completion (once).
  void complete(const std::vector<TVXAdContentRef>& ads, const std::vector<tvx::ErrorRef>& errors,
                const TVXAdRenderingMetadataRef& metadata);

 private:
  TVXServerTransactionRef transaction_;
  tvx::Value adConfiguration_;
  TVXAdRenderingCompletionHandler renderCompletionHandler_;
  TVXEventContextRef context_;
  mutable std::mutex mutex_;
  std::weak_ptr<TVXAdContent> adContent_;
  std::atomic<bool> clickEventReceived_{false};
};

// The event delegate a renderer hands its adapter: forwards each call to the renderer while it
// lives. Any thread.
template <class Delegate, class Renderer>
class TVXMediationEventRelay : public Delegate {
 public:
  explicit TVXMediationEventRelay(std::weak_ptr<Renderer> renderer) : renderer_(std::move(renderer)) {}
  void reportImpression() override { forward([](Renderer& r) { r.reportImpression(); }); }
  void reportClick() override { forward([](Renderer& r) { r.reportClick(); }); }
  void willPresentFullScreenView() override { forward([](Renderer& r) { r.willPresentFullScreenView(); }); }
  void didFailToPresentWithError(tvx::ErrorRef error) override {
    forward([&error](Renderer& r) { r.didFailToPresentWithError(error); });
  }
  void willDismissFullScreenView() override { forward([](Renderer& r) { r.willDismissFullScreenView(); }); }
  void didDismissFullScreenView() override { forward([](Renderer& r) { r.didDismissFullScreenView(); }); }

 protected:
  template <class F>
  void forward(F&& call) {
    if (auto renderer = renderer_.lock()) call(*renderer);
  }
  std::weak_ptr<Renderer> renderer_;
};

// The rewarded form: also the reward and video calls.
template <class Renderer>
class TVXMediationRewardedEventRelay : public TVXMediationEventRelay<TVXMediationRewardedAdEventDelegate, Renderer> {
 public:
  using TVXMediationEventRelay<TVXMediationRewardedAdEventDelegate, Renderer>::TVXMediationEventRelay;
  void didRewardUser() override { this->forward([](Renderer& r) { r.didRewardUser(); }); }
  void didStartVideo() override { this->forward([](Renderer& r) { r.didStartVideo(); }); }
  void didEndVideo() override { this->forward([](Renderer& r) { r.didEndVideo(); }); }
};

namespace tvx {

// The adapter-class lookup, the bidding registry's instance and the fallback to a new instance,
// shared by the current-interface renderers. The registry's entry is used only when it is a
// current-interface adapter.
struct MediationAdapterLookup {
  TVXAdapterClassRef adapterClass;
  tvx::ErrorRef error;
  TVXAdRenderingMetadataRef metadata;
};
MediationAdapterLookup lookUpMediationAdapter(const tvx::Value& adConfiguration, const std::string& loadSelector);
// Main queue: the registry's adapter for the class when it is one, else a new instance; null
// when there is no class or no instance can be made.
std::shared_ptr<TVXMediationAdapter> mediationAdapterForClass(const TVXServerTransactionRef& transaction,
                                                                      const TVXAdapterClassRef& adapterClass);
// The error of a failure before loading: the lookup's, else request error 8.
tvx::ErrorRef adapterNotFoundError(const tvx::ErrorRef& lookupError);
// Runs an adapter call; a throw becomes internal error 1 (returned), else null.
tvx::ErrorRef callAdapter(const std::function<void()>& call);

}  // namespace tvx
