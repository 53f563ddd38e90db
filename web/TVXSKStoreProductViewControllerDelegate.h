// The one delegate of every product sheet the SDK shows: it closes a sheet that the user is
// done with and announces the close ("com.tavrix.appstore.close.did", sent from the sheet).
// Main thread only; the announcement is posted on the main thread.
#pragma once

#include <memory>

#include "platform/foundation/Object.h"
#include "platform/storekit/StoreProductViewController.h"

inline constexpr char TVXNotificationAppStoreDidClose[] = "com.tavrix.appstore.close.did";

class TVXSKStoreProductViewControllerDelegate : public tvx::Object, public tvx::StoreProductViewControllerDelegate {
 public:
  static std::shared_ptr<TVXSKStoreProductViewControllerDelegate> sharedInstance();

  // A sheet already being dismissed is announced at once (notify_app_store_close_being_dismissed);
  // otherwise once its dismissal ends.
  void productViewControllerDidFinish(const std::shared_ptr<tvx::StoreProductViewController>& controller) override;
};
