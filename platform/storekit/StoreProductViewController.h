// The store's product sheet, as a stand-in: it records every product it was asked to load (the
// parameters as given) and answers each load as the host or a test decides, by default with
// success at once. The sheet shows nothing of its own; its Done button is a test hook that tells
// the delegate. Main thread only; load completions run on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/ViewController.h"

namespace tvx {

// Product parameter keys.
inline constexpr char kStoreProductParameterITunesItemIdentifier[] = "id";
inline constexpr char kStoreProductParameterAdNetworkIdentifier[] = "adNetworkId";
inline constexpr char kStoreProductParameterAdNetworkCampaignIdentifier[] = "adNetworkCampaignId";
inline constexpr char kStoreProductParameterAdNetworkSourceAppStoreIdentifier[] = "adNetworkSourceAppStoreIdentifier";
inline constexpr char kStoreProductParameterAdNetworkVersion[] = "adNetworkPayloadVersion";
inline constexpr char kStoreProductParameterAdNetworkAttributionSignature[] = "adNetworkAttributionSignature";
inline constexpr char kStoreProductParameterAdNetworkTimestamp[] = "adNetworkTimestamp";
inline constexpr char kStoreProductParameterAdNetworkNonce[] = "adNetworkNonce";
inline constexpr char kStoreProductParameterAdNetworkSourceIdentifier[] = "adNetworkSourceIdentifier";

class StoreProductViewController;

class StoreProductViewControllerDelegate {
 public:
  virtual ~StoreProductViewControllerDelegate() = default;
  // The user closed the sheet; the delegate dismisses it.
  virtual void productViewControllerDidFinish(const std::shared_ptr<StoreProductViewController>& controller) = 0;
};

class StoreProductViewController : public ViewController {
 public:
  using LoadCompletion = std::function<void(bool loaded, const ErrorRef& error)>;

  static std::shared_ptr<StoreProductViewController> create();

  std::shared_ptr<StoreProductViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<StoreProductViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // Loads the product; the completion gets (true, nil) or (false, the error) on the main queue.
  void loadProductWithParameters(const Dictionary& parameters, LoadCompletion completion);

  InterfaceOrientationMask supportedInterfaceOrientations() const override { return orientations_; }

  // ---- Test hooks ----------------------------------------------------------------------------

  // How a load ends: with the error (nil: the product loaded) after `delaySeconds` on the
  // platform clock.
  struct LoadAnswer {
    ErrorRef error;
    double delaySeconds = 0;
  };
  // Decides every later load from its parameters (empty: success at once). Reset by the test
  // fixture.
  static void setLoadAnswerForTesting(std::function<LoadAnswer(const Dictionary& parameters)> answer);
  // Every load asked of any sheet since the last reset, in order.
  static std::vector<Dictionary> loadedParametersForTesting();
  // Sheets made since the last reset.
  static size_t createdCountForTesting();
  void setSupportedInterfaceOrientationsForTesting(InterfaceOrientationMask mask) { orientations_ = mask; }
  // The user taps Done: the delegate hears of it.
  void finishForTesting();

 private:
  StoreProductViewController() = default;
  std::weak_ptr<StoreProductViewControllerDelegate> delegate_;
  InterfaceOrientationMask orientations_ = kInterfaceOrientationMaskAll;
};

}  // namespace tvx
