// The App Store inside the app for one ad: product sheets (fetched ahead and kept ready, or
// loaded on demand), the product overlay with a record of how the user touches it, and the
// ad-network impression. It answers the creative with SDK events on its web ad view and records
// clicks; a click of the overlay only when the ad's click protection allows it. Main thread
// only: action observers run on the main operation queue, system and store callbacks are moved
// to the main queue.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/TVXAdContent.h"
#include "foundation/TVXObserverCollection.h"
#include "measurement/TVXClickProtection.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/storekit/AdNetwork.h"
#include "platform/storekit/StoreOverlay.h"
#include "platform/storekit/StoreProductViewController.h"
#include "web/TVXSKStoreProductViewControllerDelegate.h"
#include "web/TVXWebAdView.h"

// Action parameters.
inline constexpr char TVXActionParamProductID[] = "product_id";
inline constexpr char TVXActionParamWaitForFetch[] = "wait_for_fetch";
inline constexpr char TVXActionParamAppStoreParameters[] = "app_store_parameters";
inline constexpr char TVXActionParamSKOverlayPosition[] = "sk_pos";
inline constexpr char TVXActionParamUserDismissible[] = "dis";
inline constexpr char TVXActionParamIsPhysicalClick[] = "c";
// Keys of the creative's App Store parameters.
inline constexpr char TVXActionParamAppStoreUniqueIdentifier[] = "app_store_unique_id";
inline constexpr char TVXActionParamCustomProductPageIdentifier[] = "ppid";

// At most this many fetched sheets wait for an open; a further fetch drops the oldest.
inline constexpr size_t TVXInAppStoreMaximumCachedProductSheets = 8;

// The creative's own App Store parameters: the action's "app_store_parameters" JSON object.
// Text that is no JSON object posts an error event and gives none; an absent or empty value
// gives none silently. Any thread.
std::optional<tvx::Dictionary> TVXCreativeAppStoreParameters(const tvx::Value& actionParameters);
// What StoreKit may see of product parameters: without "app_store_unique_id", and with the
// ad-network nonce only when it is a valid UUID (in its canonical form). Any thread.
tvx::Dictionary TVXCleanedProductParameters(tvx::Dictionary parameters);

class TVXInAppStoreMonitor : public tvx::Object, public tvx::StoreOverlayDelegate {
 public:
  // Registers the monitor's observers; main thread.
  static std::shared_ptr<TVXInAppStoreMonitor> create(const std::shared_ptr<TVXAdContent>& ad,
                                                      const std::shared_ptr<TVXWebAdView>& webAdView,
                                                      const tvx::ObjectRef& messageSource,
                                                      const std::shared_ptr<TVXClickProtection>& clickProtection,
                                                      const tvx::Value& storeKitParameters,
                                                      bool shouldCallNativeClickDelegate);
  ~TVXInAppStoreMonitor() override;

  // The notification's parameters, with "nc" true under them when native clicks are asked for.
  tvx::Value actionParametersWithNotification(const tvx::Notification& notification) const;

  void handleOpenInAppStoreAction(const tvx::Notification& notification);
  void openInAppStoreWithProductID(const std::string& productID, const std::optional<tvx::URL>& fallbackURL,
                                   bool shouldWaitForFetch, const std::optional<tvx::Dictionary>& creativeAppStoreParameters,
                                   const tvx::Value& parameters);
  void handleFetchInAppStoreAction(const tvx::Notification& notification);
  void handleShowSKOverlayAction(const tvx::Notification& notification);
  void handleCloseSKOverlay();
  void startSKAdNetworkImpression(const tvx::Value& parameters);
  void endSKAdNetworkImpression();
  void postOverlayEventWithType(const std::string& type);
  void resetSKOverlayState();
  void handleSKOverlayDismiss();
  void handleWindowDidBecomeKey(const tvx::Notification& notification);
  void handleDidEnterBackground(const tvx::Notification& notification);

  // tvx::StoreOverlayDelegate.
  void storeOverlayDidFailToLoadWithError(const std::shared_ptr<tvx::StoreOverlay>& overlay, const tvx::ErrorRef& error) override;
  void storeOverlayDidFinishPresentation(const std::shared_ptr<tvx::StoreOverlay>& overlay) override;
  void storeOverlayDidFinishDismissal(const std::shared_ptr<tvx::StoreOverlay>& overlay) override;

  // Fetched sheets waiting for an open.
  size_t cachedProductSheetCount() const { return cache_.size(); }

 private:
  TVXInAppStoreMonitor(const std::shared_ptr<TVXAdContent>& ad, const std::shared_ptr<TVXWebAdView>& webAdView,
                       const std::shared_ptr<TVXClickProtection>& clickProtection, const tvx::Value& storeKitParameters,
                       bool shouldCallNativeClickDelegate);
  void registerObservers(const tvx::ObjectRef& messageSource);
  // A section of the store-kit parameters ("gen_params" when it is missing).
  tvx::Dictionary section(std::string_view name) const;
  // The sheet's product parameters: the section, the item identifier, the creative's own.
  tvx::Dictionary productParameters(const std::string& productID, const std::optional<tvx::Dictionary>& creative) const;
  std::shared_ptr<tvx::StoreProductViewController> takeCachedSheet(const std::string& uniqueID);
  void cacheSheet(const std::string& uniqueID, const std::shared_ptr<tvx::StoreProductViewController>& sheet);
  void failOverlay(const std::string& message, const std::string& errorMessage);
  void dispatchSDKEvent(const std::string& name, const std::optional<tvx::Dictionary>& parameters = std::nullopt);
  TVXEventContextRef adContext() const;
  bool overlayTrackingActive() const;

  std::shared_ptr<TVXWebAdView> webAdView_;
  std::weak_ptr<TVXAdContent> ad_;
  std::shared_ptr<TVXClickProtection> clickProtection_;
  std::shared_ptr<TVXObserverCollection> observers_;
  // Fetched sheets by unique identifier, oldest first.
  std::vector<std::pair<std::string, std::shared_ptr<tvx::StoreProductViewController>>> cache_;
  // Sheets this monitor opened, whose close it tells the creative.
  std::vector<std::weak_ptr<tvx::StoreProductViewController>> openedSheets_;
  tvx::Dictionary storeKitParameters_;
  std::shared_ptr<tvx::AdImpression> skImpression_;
  bool adIntermissionWillEndObserved_ = false;
  bool shouldCallNativeClickDelegate_;
  std::weak_ptr<tvx::View> nativeAdView_;
  std::weak_ptr<tvx::StoreOverlay> weakSKOverlay_;
  std::weak_ptr<tvx::WindowScene> SKOverlayWindowScene_;
  std::string SKOverlayAppID_;
  bool SKOverlayWindowActive_ = false;
  bool didSendSKOverlayBackgroundEvent_ = false;
  bool didCallSKOverlayProgrammaticDismiss_ = false;
  double lastSKOverlayInteractionTime_ = 0;
};
