/*
 * Posts a native ad's one-pixel impression once its required assets are present, the ad has been
 * visible and, if asked for, each required asset has been visible. Two observers on the ad feed
 * it: one checks the registered views when the ad starts tracking a view, the other notes
 * visibility. Each outcome is stored as a fact that later events do not withdraw, except that a
 * new registration with viewability checks starts the asset facts again. All facts are tested
 * after each change, so they may arrive in any order, and an atomic flag limits the post to one
 * per monitor.
 */
#include "native_ads/TVXRTBNativeImpressionMonitor.h"

#include <map>
#include <mutex>
#include <type_traits>
#include <utility>

#include "TavrixMobileAds/TVXMediaContent.h"
#include "TavrixMobileAds/TVXMediaView.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXNotificationCenter.h"
#include "measurement/TVXAdLifecycleEventPingMonitor.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXViewVisibilityMonitor.h"
#include "native_ads/TVXMediaContentDisplaying.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ScrollView.h"
#include "settings/TVXSettings.h"

namespace {

constexpr char kMediaViewAsset[] = "3010";
constexpr char kClickableAssetViews[] = "clickable_asset_views";
constexpr char kNonclickableAssetViews[] = "nonclickable_asset_views";

// The cast also accepts subclasses, so a list that names a base class admits views derived from
// it. Every view is a `tvx::View`, so that case needs no cast.
template <class T>
TVXViewKindTest kindOf() {
  if constexpr (std::is_same_v<T, tvx::View>) {
    return [](const tvx::View&) { return true; };
  } else {
    return [](const tvx::View& view) { return dynamic_cast<const T*>(&view) != nullptr; };
  }
}

struct ViewClasses {
  std::mutex mutex;
  std::map<std::string, TVXViewKindTest> tests{
      {"UIView", kindOf<tvx::View>()},           {"UILabel", kindOf<tvx::Label>()},
      {"UIImageView", kindOf<tvx::ImageView>()}, {"UIButton", kindOf<tvx::Button>()},
      {"UIControl", kindOf<tvx::Control>()},     {"UIScrollView", kindOf<tvx::ScrollView>()},
      {TVXRTBNativeMediaViewClassName, kindOf<TVXMediaView>()},
  };
};

ViewClasses& viewClasses() {
  // Allocated once and never destroyed, so the registry stays usable while other static objects
  // are torn down at exit.
  static ViewClasses* classes = new ViewClasses();
  return *classes;
}

// The media content's own view inside the app's media view.
tvx::ViewRef hostedMediaView(const tvx::ViewRef& view) {
  // Any missing link gives null: a view that is no media view, no content, or content without an
  // internal part.
  auto mediaView = std::dynamic_pointer_cast<TVXMediaView>(view);
  auto content = mediaView ? mediaView->mediaContent() : nullptr;
  auto internal = content ? content->internalMediaContent() : nullptr;
  return internal ? internal->mediaView() : nullptr;
}

bool listContains(const tvx::Value& classNames, const std::string& name) {
  for (const tvx::Value& element : classNames.arrayValue()) {
    if (element.isString() && element.stringValue() == name) return true;
  }
  return false;
}

// Some class named in the list is the view's class or one of its superclasses.
bool viewIsOfListedClass(const tvx::ViewRef& view, const tvx::Value& classNames) {
  // A missing view fails whatever the list says. Elements that are not strings and names without a
  // registered test are passed over, so an empty list matches nothing.
  if (!view) return false;
  for (const tvx::Value& element : classNames.arrayValue()) {
    if (!element.isString()) continue;
    if (TVXViewKindTest isKind = TVXRTBNativeViewClassNamed(element.stringValue()); isKind && isKind(*view)) return true;
  }
  return false;
}

}  // namespace

// An empty test is ignored; otherwise the new test replaces the one under that name, built-in
// names included.
void TVXRegisterRTBNativeViewClass(const std::string& className, TVXViewKindTest isKind) {
  if (!isKind) return;
  ViewClasses& classes = viewClasses();
  std::lock_guard<std::mutex> lock(classes.mutex);
  classes.tests[className] = std::move(isKind);
}

TVXViewKindTest TVXRTBNativeViewClassNamed(const std::string& className) {
  ViewClasses& classes = viewClasses();
  std::lock_guard<std::mutex> lock(classes.mutex);
  auto it = classes.tests.find(className);
  // Returns a copy, so the caller runs the test after the lock is released, and a test that uses
  // the registry itself cannot deadlock. An unknown name gives an empty function, which callers
  // must check before calling.
  return it == classes.tests.end() ? TVXViewKindTest() : it->second;
}

std::shared_ptr<TVXRTBNativeImpressionMonitor> TVXRTBNativeImpressionMonitor::addMonitorToAd(
    const std::shared_ptr<TVXAdContent>& ad, tvx::Value requiredAssets, bool shouldCheckAssetViewability) {
  auto monitor = create(ad, std::move(requiredAssets), shouldCheckAssetViewability);
  // With a null ad the caller still gets a monitor, but it is attached to nothing and observes
  // nothing.
  if (ad) ad->addMonitor(monitor);
  return monitor;
}

std::shared_ptr<TVXRTBNativeImpressionMonitor> TVXRTBNativeImpressionMonitor::create(const std::shared_ptr<TVXAdContent>& ad,
                                                                                     tvx::Value requiredAssets,
                                                                                     bool shouldCheckAssetViewability) {
  auto monitor = std::make_shared<TVXRTBNativeImpressionMonitor>(ad, std::move(requiredAssets), shouldCheckAssetViewability);
  // Separate from construction because `observe` takes a weak reference to the monitor, which
  // needs a shared pointer that already owns it.
  monitor->observe();
  return monitor;
}

// Requirements that are not a dictionary are stored as null, which later means that no asset is
// checked.
TVXRTBNativeImpressionMonitor::TVXRTBNativeImpressionMonitor(const std::shared_ptr<TVXAdContent>& ad, tvx::Value requiredAssets,
                                                             bool shouldCheckAssetViewability)
    : shouldCheckAssetViewability_(shouldCheckAssetViewability),
      weakAd_(ad),
      RTBNativeRequiredAssets_(requiredAssets.isDictionary() ? std::move(requiredAssets) : tvx::Value()) {}

void TVXRTBNativeImpressionMonitor::observe() {
  auto ad = weakAd_.lock();
  if (!ad) return;
  auto weakSelf = tvx::weakFrom(this);
  // The handlers hold the monitor weakly and lock it on each call, so the observers it owns do not
  // keep it alive in turn.
  observers_->addObserverForName(TVXNotificationNativeAdDidTrackView, ad, nullptr, [weakSelf](const tvx::Notification& notification) {
    auto self = weakSelf.lock();
    if (!self) return;
    tvx::Value clickable = TVXObjectForKeyIfIsKindOfClass(notification.userInfo, kClickableAssetViews, TVXClass::Dictionary);
    tvx::Value nonclickable = TVXObjectForKeyIfIsKindOfClass(notification.userInfo, kNonclickableAssetViews, TVXClass::Dictionary);
    if (auto ad = self->weakAd_.lock()) self->checkRTBNativeRequiredAssets(ad, clickable, nonclickable);
  });
  observers_->addObserverForName(TVXNotificationAdVisibilityDidChange, ad, nullptr, [weakSelf](const tvx::Notification& notification) {
    auto self = weakSelf.lock();
    // Becoming invisible is ignored: once the ad has been seen, that fact stays.
    if (!self || !TVXBoolForKey(notification.userInfo, TVXViewVisibilityKeyVisible)) return;
    if (auto ad = self->weakAd_.lock()) self->viewBecameVisible(ad);
  });
}

void TVXRTBNativeImpressionMonitor::checkRTBNativeRequiredAssets(const std::shared_ptr<TVXAdContent>& ad,
                                                                 const tvx::Value& clickableViews,
                                                                 const tvx::Value& nonclickableViews) {
  if (!ad) return;
  // Without requirements the asset fact holds at once, and no asset is watched for viewability.
  if (!RTBNativeRequiredAssets_.isDictionary()) {
    RTBNativeRequiredAssetsArePresent(ad);
    return;
  }
  tvx::Value views = clickableViews.isDictionary() ? clickableViews : tvx::Value::dictionary();
  TVXMutableDictionaryMergeWithDictionary(views, nonclickableViews);
  // Both the creator's flag and the setting must be on; either one off leaves presence as the sole
  // demand on the assets.
  const bool checkViewability =
      shouldCheckAssetViewability_ && TVXSettings::sharedInstance()->boolForKey(tvx::settings::RTBCheckAssetViewability);

  // Every required asset is checked before any fact changes, so a failed check leaves the
  // earlier ones as they were.
  std::vector<std::pair<std::string, tvx::ViewRef>> passed;
  for (const auto& [assetID, classNames] : RTBNativeRequiredAssets_.dictionaryValue()) {
    // An entry that is not a list of class names sets no requirement and is not watched either.
    if (!classNames.isArray()) continue;
    tvx::ViewRef view = views[assetID].objectAs<tvx::View>();
    tvx::ViewRef tested = view;
    // If the list for "3010" names just UIImageView, an app's media view is judged by the view its
    // content hosts. If the list names the media view class, the app's view itself is tested.
    if (view && assetID == kMediaViewAsset && !listContains(classNames, TVXRTBNativeMediaViewClassName)) {
      tested = hostedMediaView(view);
    }
    // The first asset that fails posts one error and ends the check, so the remaining assets are
    // not looked at.
    if (!viewIsOfListedClass(tested, classNames)) {
      TVXPostNotification(TVXNotificationNativeAdRequiredAssetError, ad);
      return;
    }
    // Keeps the app's own view even when the hosted one was tested, so viewability is measured on
    // the registered view.
    passed.emplace_back(assetID, std::move(view));
  }

  if (checkViewability) {
    // A new registration replaces the visibility monitors of the previous one.
    visibilityMonitors_.clear();
    viewabilityObservers_ = std::make_shared<TVXObserverCollection>();
    auto weakSelf = tvx::weakFrom(this);
    for (const auto& [assetID, view] : passed) {
      // Reset to false before the monitor exists, so that a visibility report cannot be
      // overwritten by the reset.
      requireAssetForViewability(assetID);
      visibilityMonitors_.push_back(TVXViewVisibilityMonitor::create(view, view));
      // The id is copied into the handler by an explicit initializer because C++17 does not let a
      // lambda capture a structured binding by name, and the list it refers to ends with this
      // call.
      viewabilityObservers_->addObserverForName(
          TVXNotificationViewViewabilityDidChange, view, nullptr, [weakSelf, assetID = assetID](const tvx::Notification& notification) {
            auto self = weakSelf.lock();
            if (!self || !TVXBoolForKey(notification.userInfo, TVXViewVisibilityKeyVisible)) return;
            if (auto ad = self->weakAd_.lock()) self->recordAssetBecameVisible(assetID, ad);
          });
    }
  }
  // Comes last: by now each watched asset is marked as not yet viewable. Called earlier, with the
  // ad already visible, it could post the impression before any asset was seen.
  RTBNativeRequiredAssetsArePresent(ad);
}

void TVXRTBNativeImpressionMonitor::RTBNativeRequiredAssetsArePresent(const std::shared_ptr<TVXAdContent>& ad) {
  hasRTBNativeRequiredAssets_ = true;
  testAllFacts(ad);
}

void TVXRTBNativeImpressionMonitor::viewBecameVisible(const std::shared_ptr<TVXAdContent>& ad) {
  adViewVisible_ = true;
  testAllFacts(ad);
}

void TVXRTBNativeImpressionMonitor::recordAssetBecameVisible(const std::string& assetID, const std::shared_ptr<TVXAdContent>& ad) {
  // Stays true when the asset later leaves the screen, so the assets need not be visible at the
  // same moment.
  TVXMutableDictionarySetObjectForKey(requiredAssetViewabilityStatus_, assetID, true);
  testAllFacts(ad);
}

void TVXRTBNativeImpressionMonitor::requireAssetForViewability(const std::string& assetID) {
  TVXMutableDictionarySetObjectForKey(requiredAssetViewabilityStatus_, assetID, false);
}

// True for an empty record, so without viewability checks the other two facts decide. With two
// assets recorded as true and false, the impression waits for the second.
bool TVXRTBNativeImpressionMonitor::allRequiredAssetsViewable() const {
  for (const auto& [assetID, viewable] : requiredAssetViewabilityStatus_) {
    if (!viewable.boolValue()) return false;
  }
  return true;
}

void TVXRTBNativeImpressionMonitor::testAllFacts(const std::shared_ptr<TVXAdContent>& ad) {
  if (hasRTBNativeRequiredAssets_ && adViewVisible_ && allRequiredAssetsViewable()) maybePingImpression(ad);
}

void TVXRTBNativeImpressionMonitor::maybePingImpression(const std::shared_ptr<TVXAdContent>& ad) {
  // The exchange returns the old value: the first call gets false and posts, later ones get true
  // and return. The ad is tested first, so a null ad does not use up the single post.
  if (!ad || didPostImpression_.exchange(true)) return;
  TVXPostNotification(TVXNotificationAdDidOnePixelImpression, ad);
}
