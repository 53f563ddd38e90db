// An app open ad, shown as the app comes to the foreground. Loads may start on any thread; their
// handlers, the checks, the presentation and every delegate call run on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "TavrixMobileAds/TVXExport.h"
#include "TavrixMobileAds/TVXFullScreenContentDelegate.h"
#include "TavrixMobileAds/TVXRequest.h"

class TVX_EXPORT TVXAppOpenAd : public tvx::FullScreenFormat {
 public:
  // The ad, or nil and a public request error; called once, on the main thread.
  using LoadCompletionHandler = std::function<void(const std::shared_ptr<TVXAppOpenAd>& ad, const tvx::ErrorRef& error)>;

  // A nil request loads with an empty one. Without a handler: a console line, nothing loaded.
  static void loadWithAdUnitID(const std::string& adUnitID, const std::shared_ptr<TVXRequest>& request,
                               LoadCompletionHandler completionHandler);
  // An invalid string fails with request error 13, asynchronously.
  static void loadWithAdResponseString(const std::string& adResponseString, LoadCompletionHandler completionHandler);

  // Shows the ad once over the controller (nil: the app's root view controller).
  void presentFromRootViewController(const tvx::ViewControllerRef& rootViewController);

  std::string description() const override { return "<TVXAppOpenAd>"; }

  // Internal: wraps a loaded full-screen ad.
  static std::shared_ptr<TVXAppOpenAd> createWithFullScreenAd(std::shared_ptr<TVXFullScreenAd> fullScreenAd);
  explicit TVXAppOpenAd(std::shared_ptr<TVXFullScreenAd> fullScreenAd);  // createWithFullScreenAd only
};
