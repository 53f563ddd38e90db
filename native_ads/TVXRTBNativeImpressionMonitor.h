// The one-pixel impression of a bidding native ad: posted once, only after the app has
// registered every asset the bid response requires, each in a view of a required class, the ad
// view has been visible at least once and, when asked, each required asset view has become
// viewable. A missing asset or a view of the wrong class posts the required-asset error
// (TVXNotificationNativeAdRequiredAssetError) instead.
// Owned by the ad (addMonitor), holding it weakly.
// Main thread: creation, the notifications it observes (delivered on the posting thread) and
// every call.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TVXAdContent.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/View.h"

// The view classes a bid response may name in its required-asset lists. The platform's classes
// are known from the start ("UIView", "UILabel", "UIImageView", "UIButton", "UIControl",
// "UIScrollView") and so is the SDK's media view ("TVXMediaView"); another class registers its
// name with a test of kind (same class or a subclass). A name that is not registered names no
// class. Any thread.
using TVXViewKindTest = std::function<bool(const tvx::View& view)>;
void TVXRegisterRTBNativeViewClass(const std::string& className, TVXViewKindTest isKind);
// Nil when no class has the name.
TVXViewKindTest TVXRTBNativeViewClassNamed(const std::string& className);

// The name of the SDK's media view class in the required-asset lists. For "3010" a list that
// does not name it is tested against the view the media view hosts (its content's own view).
inline constexpr char TVXRTBNativeMediaViewClassName[] = "TVXMediaView";

class TVXRTBNativeImpressionMonitor : public tvx::Object {
 public:
  // Creates the monitor and adds it to the ad. `requiredAssets` is the ad configuration's
  // "rtb_native_required_assets" (asset ID to an array of class names; null: no requirement).
  static std::shared_ptr<TVXRTBNativeImpressionMonitor> addMonitorToAd(const std::shared_ptr<TVXAdContent>& ad,
                                                                       tvx::Value requiredAssets,
                                                                       bool shouldCheckAssetViewability);
  static std::shared_ptr<TVXRTBNativeImpressionMonitor> create(const std::shared_ptr<TVXAdContent>& ad,
                                                               tvx::Value requiredAssets, bool shouldCheckAssetViewability);
  TVXRTBNativeImpressionMonitor(const std::shared_ptr<TVXAdContent>& ad, tvx::Value requiredAssets,
                                bool shouldCheckAssetViewability);

  // A registration: asset ID to view, clickable and not.
  void checkRTBNativeRequiredAssets(const std::shared_ptr<TVXAdContent>& ad, const tvx::Value& clickableViews,
                                    const tvx::Value& nonclickableViews);
  void RTBNativeRequiredAssetsArePresent(const std::shared_ptr<TVXAdContent>& ad);
  void viewBecameVisible(const std::shared_ptr<TVXAdContent>& ad);
  void recordAssetBecameVisible(const std::string& assetID, const std::shared_ptr<TVXAdContent>& ad);
  void requireAssetForViewability(const std::string& assetID);
  // True when every asset required to be viewable has been (true when none is).
  bool allRequiredAssetsViewable() const;
  void maybePingImpression(const std::shared_ptr<TVXAdContent>& ad);

  bool didPostImpression() const { return didPostImpression_.load(); }

 private:
  void observe();
  void testAllFacts(const std::shared_ptr<TVXAdContent>& ad);

  const std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::atomic<bool> didPostImpression_{false};
  bool hasRTBNativeRequiredAssets_ = false;
  bool adViewVisible_ = false;
  const bool shouldCheckAssetViewability_;
  const std::weak_ptr<TVXAdContent> weakAd_;
  const tvx::Value RTBNativeRequiredAssets_;
  tvx::Dictionary requiredAssetViewabilityStatus_;
  // The visibility monitors of the latest passed check and their observers (replaced by the
  // next passed check).
  std::vector<tvx::ObjectRef> visibilityMonitors_;
  std::shared_ptr<TVXObserverCollection> viewabilityObservers_;
};
