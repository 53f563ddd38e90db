// The ad inspector's out-of-context tester: loads a test ad of any format for an ad unit through
// the public ad classes (request origin "inspector_ooct"), keeps the last loaded ad per ad unit,
// shows it (a banner or native ad on the test screen, a full-screen format through its own
// presentation) and remembers which responses it has shown. Main queue only; completions and
// the ad classes' callbacks arrive there.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "TavrixMobileAds/TVXAdLoader.h"
#include "TavrixMobileAds/TVXBannerView.h"
#include "diagnostics/TVXInspector.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class TVXOutOfContextAdViewController;

// The request origin of every test load.
extern const char* const TVXOutOfContextTesterRequestOrigin;  // "inspector_ooct"

class TVXOutOfContextTester : public tvx::Object,
                              public TVXInspectorOutOfContextTesting,
                              public TVXBannerViewDelegate,
                              public TVXNativeAdLoaderDelegate {
 public:
  // The loaded ad (a TVXBannerView, TVXNativeAd or a full-screen format) or nil, and the error or
  // nil.
  using CompletionHandler = std::function<void(const tvx::ObjectRef& ad, const tvx::ErrorRef& error)>;

  static std::shared_ptr<TVXOutOfContextTester> create();

  // A load already in flight for the ad unit completes at once with public request error 11, an
  // empty ad unit ID or an unknown ad type with 12. Banners take {"width", "height"} (points)
  // from the configuration, else 320 x 50. The completion runs once.
  void loadOutOfContextAdWithAdUnitIDAdTypeConfigurationDictionaryCompletionHandler(
      const std::string& adUnitID, const std::string& adType, const std::optional<tvx::Dictionary>& configuration,
      CompletionHandler completionHandler);
  void loadOutOfContextAdWithAdUnitIDAdTypeCompletionHandler(const std::string& adUnitID, const std::string& adType,
                                                             CompletionHandler completionHandler);
  // Shows the ad unit's loaded ad from the controller to present from; with no such controller,
  // nothing is shown and nothing is recorded as shown.
  void showOutOfContextAdWithAdUnitID(const std::string& adUnitID) override;
  // Whether the ID is not empty and an ad of that response was shown.
  bool didShowOutOfContextAdWithServerRequestID(const std::string& serverRequestID) const;

  // The last loaded ad of the ad unit, nil when none.
  tvx::ObjectRef outOfContextAdForAdUnitID(const std::string& adUnitID) const;
  bool isLoadingAdUnitID(const std::string& adUnitID) const { return loadingAdUnitIDs_.count(adUnitID) > 0; }
  const std::shared_ptr<TVXOutOfContextAdViewController>& outOfContextAdViewController() const {
    return outOfContextAdViewController_;
  }

  // TVXInspectorOutOfContextTesting.
  void loadOutOfContextAd(const std::string& adUnitID, const std::string& adType,
                          const std::optional<tvx::Dictionary>& configuration, std::function<void()> completion) override;
  bool hasShownAdWithServerRequestID(const std::string& serverRequestID) const override {
    return didShowOutOfContextAdWithServerRequestID(serverRequestID);
  }

  // TVXBannerViewDelegate.
  bool respondsToSelector(std::string_view selector) const override;
  void bannerViewDidReceiveAd(const std::shared_ptr<TVXBannerView>& bannerView) override;
  void bannerViewDidFailToReceiveAdWithError(const std::shared_ptr<TVXBannerView>& bannerView,
                                             const tvx::ErrorRef& error) override;
  // TVXNativeAdLoaderDelegate.
  void adLoaderDidReceiveNativeAd(const std::shared_ptr<TVXAdLoader>& adLoader,
                                  const std::shared_ptr<TVXNativeAd>& nativeAd) override;
  void adLoaderDidFailToReceiveAdWithError(const std::shared_ptr<TVXAdLoader>& adLoader, const tvx::ErrorRef& error) override;

 private:
  TVXOutOfContextTester();

  struct LoadingAdMetadata {
    tvx::ObjectRef loadingObject;  // the banner view or ad loader; nil for full-screen formats
    CompletionHandler completionHandler;
  };

  std::shared_ptr<TVXRequest> outOfContextRequest() const;
  void requestBannerViewWithAdUnitIDWidthHeight(const std::string& adUnitID, const tvx::Value& width, const tvx::Value& height);
  void requestNativeAdWithAdUnitID(const std::string& adUnitID);
  void requestFullScreenAdWithAdUnitID(const std::string& adUnitID, const std::string& adType);
  void finishLoadingWithAdAdUnitIDError(const tvx::ObjectRef& ad, const std::optional<std::string>& adUnitID,
                                        const tvx::ErrorRef& error);
  void recordShown(const TVXResponseInfoRef& responseInfo);
  std::shared_ptr<TVXOutOfContextTester> self() { return tvx::sharedFrom(this); }

  TVXEventContextRef context_;
  std::map<std::string, tvx::ObjectRef, std::less<>> outOfContextAds_;
  std::set<std::string, std::less<>> shownOutOfContextServerRequestIDs_;
  std::map<std::string, LoadingAdMetadata, std::less<>> loadingAdUnitIDs_;
  std::shared_ptr<TVXOutOfContextAdViewController> outOfContextAdViewController_;
};
