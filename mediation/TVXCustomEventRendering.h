// What the custom-event renderers share: finding and making the custom event of a
// configuration, and its parameter, label and request (main thread); and their base, which
// runs that set-up and the custom event's request on the main queue.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TavrixMobileAds/TVXCustomEvent.h"
#include "core/TVXAdRendering.h"
#include "core/TVXServerTransaction.h"
#include "mediation/TVXMainQueueStep.h"
#include "platform/foundation/Value.h"

class TVXTargeting;

struct TVXCustomEventSetUp {
  std::shared_ptr<tvx::Object> customEvent;  // null with `error`
  std::string className;
  tvx::ErrorRef error;
  std::optional<std::string> parameter;
  std::optional<std::string> label;
  std::shared_ptr<TVXCustomEventRequest> request;
};

// The custom event of the configuration that speaks the interface ("TVXCustomEventBanner",
// ...), made and announced on the console as deprecated in favour of `replacement`; or the
// lookup's error (request error 8).
TVXCustomEventSetUp TVXMakeCustomEvent(const tvx::Value& adConfiguration, const TVXServerTransactionRef& transaction,
                                       const char* protocolName, const char* replacement);
std::shared_ptr<TVXTargeting> TVXTargetingOfTransaction(const TVXServerTransactionRef& transaction);
TVXEventContextRef TVXRequestContextOfTransaction(const TVXServerTransactionRef& transaction);

// The base of the custom-event renderers (banner, interstitial, native). The render stores its
// transaction, configuration and completion, makes the metadata ("TVXMAdapterCustomEvents"),
// and in a later main-queue turn makes the custom event of the format's interface, hands it to
// the subclass, and has the subclass call its request; a custom event that is missing or of
// another kind, or a request that throws, fails the render (the lookup's error, else request
// error 8; internal error 1 "Mediation error." for a throw). Called on any queue.
class TVXCustomEventRenderer : public TVXAdRendering {
 public:
  void renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction, const tvx::Value& adConfiguration,
                                   TVXAdRenderingCompletionHandler completionHandler) final;
  void invalidateAndCancel() override { cancelled_.store(true); }

 protected:
  // The interface's name ("TVXCustomEventBanner", ...) and the one the notice recommends.
  TVXCustomEventRenderer(const char* protocolName, const char* replacement)
      : protocolName_(protocolName), replacement_(replacement) {}

  // Main thread. Keeps the custom event and becomes its delegate; false when it is not of the
  // renderer's kind.
  virtual bool adoptCustomEvent(const std::shared_ptr<tvx::Object>& customEvent) = 0;
  // Main thread. Calls the kept custom event's request; may throw.
  virtual void requestAd(const TVXCustomEventSetUp& setUp) = 0;
  // Main thread. The render failed before the custom event answered.
  virtual void failLoad(const tvx::ErrorRef& error) = 0;

  // Runs the step on the main queue (at once when there), while the renderer lives.
  template <class Self>
  void onMainQueue(std::function<void(Self&)> step) {
    TVXRunStepOnMainQueue(std::static_pointer_cast<Self>(shared_from_this()), std::move(step));
  }
  // The error event of a deprecated delegate callback, naming the custom event's class.
  void postDeprecatedCallback(const char* function) const;
  std::shared_ptr<TVXTargeting> targeting() const { return TVXTargetingOfTransaction(transaction_); }
  TVXEventContextRef requestContext() const { return TVXRequestContextOfTransaction(transaction_); }
  bool cancelled() const { return cancelled_.load(); }
  const TVXAdRenderingMetadataRef& metadata() const { return metadata_; }

  TVXServerTransactionRef transaction_;
  tvx::Value adConfiguration_;
  TVXAdRenderingCompletionHandler completion_;

 private:
  void startOnMainQueue();

  const char* const protocolName_;
  const char* const replacement_;
  std::string customEventClassName_;  // main thread
  TVXAdRenderingMetadataRef metadata_;
  std::atomic<bool> cancelled_{false};
};
