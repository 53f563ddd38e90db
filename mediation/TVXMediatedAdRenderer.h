// The common base of the legacy-adapter renderers (banner, interstitial, native): it is the
// connector of its adapter, answers the adapter's questions about the request for every format,
// and absorbs with an error event each callback its format does not take (each subclass
// overrides those of its own format). The adapter's callbacks may arrive on any thread: the
// subclasses move their work to the main queue, in arrival order. On destruction the adapter is
// told to stop calling back. Request answers: main thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "TavrixMobileAds/TVXMAdNetworkAdapter.h"
#include "core/TVXAdRendering.h"
#include "mediation/TVXMediationClassLookup.h"

class TVXTargeting;

class TVXMediatedAdRenderer : public TVXAdRendering, public TVXMAdNetworkConnector {
 public:
  ~TVXMediatedAdRenderer() override;

  // Does nothing here; each format renders itself.
  void renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction, const tvx::Value& adConfiguration,
                                   TVXAdRenderingCompletionHandler completionHandler) override;
  void invalidateAndCancel() override;

  // The request.
  std::optional<std::string> publisherId() override;
  tvx::Dictionary credentials() override;
  bool testMode() override;
  std::shared_ptr<TVXAdNetworkExtras> networkExtras() override;
  std::optional<int64_t> childDirectedTreatment() override;
  std::optional<std::string> maxAdContentRating() override;
  std::optional<int64_t> underAgeOfConsent() override;
  std::vector<std::string> userKeywords() override;
  std::shared_ptr<tvx::ViewController> viewControllerForPresentingModalView() override { return nullptr; }
  float adVolume() override;
  bool adMuted() override;

  // Callbacks of other formats: an error event each, nothing else.
  void adapterDidFailAd(TVXMAdNetworkAdapter* adapter, tvx::ErrorRef error) override;
  void adapterDidReceiveAdView(TVXMAdNetworkAdapter* adapter, std::shared_ptr<tvx::View> view) override;
  void adapterDidReceiveInterstitial(TVXMAdNetworkAdapter* adapter) override;
  void adapterDidReceiveMediatedUnifiedNativeAd(TVXMAdNetworkAdapter* adapter,
                                                std::shared_ptr<TVXMediatedUnifiedNativeAd> ad) override;
  void adapterDidGetAdClick(TVXMAdNetworkAdapter* adapter) override;
  void adapterWillPresentFullScreenModal(TVXMAdNetworkAdapter* adapter) override;
  void adapterWillDismissFullScreenModal(TVXMAdNetworkAdapter* adapter) override;
  void adapterDidDismissFullScreenModal(TVXMAdNetworkAdapter* adapter) override;
  void adapterWillPresentInterstitial(TVXMAdNetworkAdapter* adapter) override;
  void adapterWillDismissInterstitial(TVXMAdNetworkAdapter* adapter) override;
  void adapterDidDismissInterstitial(TVXMAdNetworkAdapter* adapter) override;
  void adapterWillLeaveApplication(TVXMAdNetworkAdapter* adapter) override;
  // Deprecated forms: an error event, then the current callback.
  void adapterDidReceiveInterstitialObject(TVXMAdNetworkAdapter* adapter, tvx::ObjectRef interstitial) override;
  void adapterClickDidOccurInBanner(TVXMAdNetworkAdapter* adapter, std::shared_ptr<tvx::View> view) override;
  void adapterDidFailInterstitial(TVXMAdNetworkAdapter* adapter, tvx::ErrorRef error) override;

  // Declared only so that the operation name exists; posts an error event and answers nothing.
  TVXAdapterClassRef mainAdapterClass();

  std::string description() const override { return "<" + rendererClassName() + ">"; }

 protected:
  // The class name the error events name.
  virtual std::string rendererClassName() const { return "TVXMediatedAdRenderer"; }

  // The subclass's render: looks up the adapter class for the interface and its load operation
  // and makes the metadata, then on the main queue makes the adapter and calls `load` with it,
  // or calls `fail` with the lookup's error (else request error 8). A throw from the adapter
  // fails with internal error 1. The subclass stores its completion before it calls this: the
  // main-queue step may run, and the adapter answer, before this returns.
  void startRender(const TVXServerTransactionRef& serverTransaction, const tvx::Value& adConfiguration,
                   const std::string& loadSelector, std::function<void(TVXMAdNetworkAdapter&)> load,
                   std::function<void(const tvx::ErrorRef&)> fail);
  // Runs the step on the main queue: at once when called there, else in a later turn (steps
  // from one thread keep their order). Nothing when the renderer is gone by then.
  void onMainQueue(std::function<void(TVXMediatedAdRenderer&)> step);
  // The metadata of every completion, with the adapter's ad network class name (made by
  // startRender before anything can complete).
  const TVXAdRenderingMetadataRef& metadata() const { return metadata_; }
  std::shared_ptr<TVXTargeting> targeting() const;
  TVXEventContextRef requestContext() const;
  bool cancelled() const { return cancelled_.load(); }

  TVXServerTransactionRef transaction_;
  tvx::Value adConfiguration_;
  std::shared_ptr<TVXMAdNetworkAdapter> adapter_;

 private:
  void postMisdirectedCallback(TVXMAdNetworkAdapter* adapter, const char* format);
  void postDeprecatedCallback(TVXMAdNetworkAdapter* adapter, const char* function);

  TVXAdapterClassRef adapterClass_;
  TVXAdRenderingMetadataRef metadata_;
  std::atomic<bool> cancelled_{false};
};

// What a legacy adapter's failure reports: its error, or internal error 1 "Mediation error.".
tvx::ErrorRef TVXMediationErrorOrDefault(const tvx::ErrorRef& error);
// The name of an adapter object for messages ("nil" for none).
std::string TVXMediationObjectDescription(const tvx::Object* object);
