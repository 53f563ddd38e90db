// A full-screen interstitial ad. Loads may start on any thread; their handlers, the checks, the
// presentation and every delegate call run on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "TavrixMobileAds/TVXAppEventDelegate.h"
#include "TavrixMobileAds/TVXExport.h"
#include "TavrixMobileAds/TVXFullScreenContentDelegate.h"
#include "TavrixMobileAds/TVXRequest.h"

class TVX_EXPORT TVXInterstitialAd : public tvx::FullScreenFormat {
 public:
  // The ad, or nil and a public request error; called once, on the main thread.
  using LoadCompletionHandler = std::function<void(const std::shared_ptr<TVXInterstitialAd>& ad, const tvx::ErrorRef& error)>;

  // A nil request loads with an empty one. Without a handler: a console line, nothing loaded.
  static void loadWithAdUnitID(const std::string& adUnitID, const std::shared_ptr<TVXRequest>& request,
                               LoadCompletionHandler completionHandler);
  // An invalid string fails with request error 13, asynchronously.
  static void loadWithAdResponseString(const std::string& adResponseString, LoadCompletionHandler completionHandler);

  // Shows the ad once over the controller (nil: the app's root view controller).
  void presentFromRootViewController(const tvx::ViewControllerRef& rootViewController);

  std::shared_ptr<TVXAppEventDelegate> appEventDelegate() const { return appEventDelegate_.lock(); }
  // Held weakly.
  void setAppEventDelegate(const std::shared_ptr<TVXAppEventDelegate>& delegate) { appEventDelegate_ = delegate; }

  std::string description() const override { return "<TVXInterstitialAd>"; }

  // Internal: wraps a loaded full-screen ad.
  static std::shared_ptr<TVXInterstitialAd> createWithFullScreenAd(std::shared_ptr<TVXFullScreenAd> fullScreenAd);
  explicit TVXInterstitialAd(std::shared_ptr<TVXFullScreenAd> fullScreenAd);  // create functions only

 protected:
  void attachInterstitialDelegates();

 private:
  std::weak_ptr<TVXAppEventDelegate> appEventDelegate_;
};
