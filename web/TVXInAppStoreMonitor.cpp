/*
 * Turns the store actions that an ad's web content sends as notifications into App Store product
 * sheets, store overlays and ad-network impressions, and sends the outcome back as SDK events.
 * Construction registers the observers; after that the work is driven by notifications, overlay
 * delegate calls and load completions, which hop to the main queue before they touch state. A
 * fetch action loads a sheet into a small cache, and a later open action with the same key takes
 * it out and presents it at once. One overlay and one impression are tracked at a time, and
 * overlay events must be posted before the overlay state is reset, because they carry its app ID.
 */
#include "web/TVXInAppStoreMonitor.h"

#include <algorithm>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXActionParameters.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXIntermissionNotifications.h"
#include "foundation/TVXNumberConversion.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLUtilities.h"
#include "foundation/TVXWindowHelpers.h"
#include "measurement/TVXAdLifecycleEventPingMonitor.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/SystemNotifications.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/foundation/UUID.h"
#include "signals/TVXAdViewHierarchySignals.h"
#include "web/TVXClickURLOpener.h"
#include "web/TVXPresentation.h"

namespace {

// Action parameter with the URL to open when the sheet cannot be presented or its product fails to
// load.
constexpr char kURLString[] = "u";
// Joined with the product ID, so "123" gives "iTunesApp:123". Here that URL is handed over only
// when a click is recorded; it is not what opens the store.
constexpr char kClickURLPrefix[] = "iTunesApp:";
// Flag in the StoreKit parameters: when true, no overlay may open once the ad's intermission is
// about to end.
constexpr char kBlockOverlayAfterDismiss[] = "block_overlay_after_dismiss";
// Section with the impression values. Its mere presence also makes impressions follow the ad's
// visibility, see registerObservers.
constexpr char kImpressionSection[] = "imp_params";

bool systemIsAtLeast(long major, long minor) {
  return tvx::ProcessInfo::isOperatingSystemAtLeastVersion(tvx::OperatingSystemVersion{major, minor, 0});
}

// Yields an empty string when the ID is missing or is not a string, so callers need to test for
// empty only.
std::string productIDFromParameters(const tvx::Value& parameters) {
  return TVXObjectForKeyIfIsKindOfClass(parameters, TVXActionParamProductID, TVXClass::String).stringValue();
}

// Key of the sheet cache. A creative's own identifier wins over the product ID, so two creatives
// that advertise the same product with different store parameters do not share a loaded sheet.
std::string uniqueIdentifier(const std::optional<tvx::Dictionary>& creative, const std::string& productID) {
  if (creative) {
    tvx::Value unique = TVXObjectForKeyIfIsKindOfClass(*creative, TVXActionParamAppStoreUniqueIdentifier, TVXClass::String);
    if (unique.isString()) return unique.stringValue();
  }
  return productID;
}

std::optional<tvx::URL> clickURLForProduct(const std::string& productID) {
  return tvx::URL::parse(std::string(kClickURLPrefix) + productID);
}

std::string errorDescription(const tvx::ErrorRef& error, const char* fallback) {
  return error ? error->localizedDescription() : fallback;
}

// Keeps "not given" apart from zero: an absent key gives nullopt and leaves the optional field of
// the impression unset, while a key that is present yields a number, with 0 as the default.
std::optional<int64_t> numberForKey(const tvx::Dictionary& values, std::string_view key) {
  if (!values.count(std::string(key))) return std::nullopt;
  return TVXIntegerForKeyWithDefaultValue(values, key, 0);
}

std::string stringForKey(const tvx::Dictionary& values, std::string_view key) {
  return TVXObjectForKeyIfIsKindOfClass(values, key, TVXClass::String).stringValue();
}

}  // namespace

// The creative's parameters arrive as JSON text inside the action's parameters. Missing or empty
// text is normal and gives nullopt silently; text that is not a JSON object, such as "[1]", gives
// nullopt too but is reported as an error.
std::optional<tvx::Dictionary> TVXCreativeAppStoreParameters(const tvx::Value& actionParameters) {
  tvx::Value text = TVXObjectForKeyIfIsKindOfClass(actionParameters, TVXActionParamAppStoreParameters, TVXClass::String);
  if (text.stringValue().empty()) return std::nullopt;
  auto parsed = tvx::parseJSON(text.stringValue());
  if (!parsed || !parsed->isDictionary()) {
    TVXPostErrorEvent(nullptr, "Invalid creative app store parameters %@", text.stringValue());
    return std::nullopt;
  }
  return parsed->dictionaryValue();
}

// Prepares merged parameters for the store. The identifier removed here is this code's own cache
// key, not a store parameter. The argument is taken by value, so the caller's dictionary keeps its
// entries unless it was moved in.
tvx::Dictionary TVXCleanedProductParameters(tvx::Dictionary parameters) {
  parameters.erase(TVXActionParamAppStoreUniqueIdentifier);
  auto nonce = parameters.find(tvx::kStoreProductParameterAdNetworkNonce);
  if (nonce == parameters.end()) return parameters;
  // A nonce that parses as a UUID is rewritten in the UUID's standard text form; one that is not a
  // string or does not parse is dropped, and the other parameters are still used.
  std::optional<tvx::UUID> uuid = nonce->second.isString() ? tvx::UUID::parse(nonce->second.stringValue()) : std::nullopt;
  if (uuid) {
    nonce->second = uuid->uuidString();
  } else {
    parameters.erase(nonce);
  }
  return parameters;
}

std::shared_ptr<TVXInAppStoreMonitor> TVXInAppStoreMonitor::create(const std::shared_ptr<TVXAdContent>& ad,
                                                                   const std::shared_ptr<TVXWebAdView>& webAdView,
                                                                   const tvx::ObjectRef& messageSource,
                                                                   const std::shared_ptr<TVXClickProtection>& clickProtection,
                                                                   const tvx::Value& storeKitParameters,
                                                                   bool shouldCallNativeClickDelegate) {
  TVX_CHECK_MAIN_THREAD();
  auto monitor = std::shared_ptr<TVXInAppStoreMonitor>(
      new TVXInAppStoreMonitor(ad, webAdView, clickProtection, storeKitParameters, shouldCallNativeClickDelegate));
  // Registration has to wait until the shared pointer owns the object: the observers capture a
  // weak pointer to it, which cannot be obtained inside the constructor.
  monitor->registerObservers(messageSource);
  return monitor;
}

// The ad is held weakly and may disappear at any time, so methods lock it before use. The web ad
// view is held strongly but may be null for an ad without web content.
TVXInAppStoreMonitor::TVXInAppStoreMonitor(const std::shared_ptr<TVXAdContent>& ad, const std::shared_ptr<TVXWebAdView>& webAdView,
                                           const std::shared_ptr<TVXClickProtection>& clickProtection,
                                           const tvx::Value& storeKitParameters, bool shouldCallNativeClickDelegate)
    : webAdView_(webAdView),
      ad_(ad),
      clickProtection_(clickProtection),
      observers_(std::make_shared<TVXObserverCollection>()),
      storeKitParameters_(storeKitParameters.dictionaryValue()),
      shouldCallNativeClickDelegate_(shouldCallNativeClickDelegate) {}

TVXInAppStoreMonitor::~TVXInAppStoreMonitor() {
  // Ends an impression that is still running when the monitor goes away. The block captures the
  // impression and not the monitor, which no longer exists when the block runs; for the same
  // reason the result is ignored.
  if (skImpression_ && systemIsAtLeast(14, 5)) {
    auto impression = skImpression_;
    TVXDispatchAsyncSafeMainQueue([impression] { tvx::AdNetwork::endImpression(impression, [](const tvx::ErrorRef&) {}); });
  }
}

void TVXInAppStoreMonitor::registerObservers(const tvx::ObjectRef& messageSource) {
  // Handlers capture the monitor weakly. It owns the observer collection, which holds the
  // handlers, so a strong capture would be a cycle and the destructor would not run.
  std::weak_ptr<TVXInAppStoreMonitor> weakSelf = tvx::weakFrom(this);
  auto main = tvx::OperationQueue::mainQueue();
  auto handler = [weakSelf](void (TVXInAppStoreMonitor::*method)(const tvx::Notification&)) {
    return [weakSelf, method](const tvx::Notification& n) {
      if (auto self = weakSelf.lock()) ((*self).*method)(n);
    };
  };
  // System notifications arrive on their posting thread; the handlers run on the main queue.
  auto onMain = [weakSelf](void (TVXInAppStoreMonitor::*method)(const tvx::Notification&)) {
    // The inner block takes its own copy of the notification, because the reference is good only
    // while the handler is being called.
    return [weakSelf, method](const tvx::Notification& n) {
      TVXDispatchAsyncSafeMainQueue([weakSelf, method, n] {
        if (auto self = weakSelf.lock()) ((*self).*method)(n);
      });
    };
  };
  // Locked once for the whole registration. If the ad is already gone, the observers bound to it
  // are left out and are not added later.
  auto ad = ad_.lock();
  // The action observers are tied to messageSource, so actions sent by another ad's content do not
  // reach this monitor.
  observers_->addObserverForName(TVXNotificationReceivedActionOpenInAppStore, messageSource, main,
                                 handler(&TVXInAppStoreMonitor::handleOpenInAppStoreAction));
  observers_->addObserverForName(TVXNotificationReceivedActionFetchInAppStore, messageSource, main,
                                 handler(&TVXInAppStoreMonitor::handleFetchInAppStoreAction));
  if (systemIsAtLeast(14, 5)) {
    // Impressions follow visibility only if the configuration has its own impression section; the
    // general section does not turn this on.
    if (storeKitParameters_.count(kImpressionSection) && ad) {
      observers_->addObserverForName(TVXNotificationAdVisibilityDidChange, ad, nullptr, [weakSelf](const tvx::Notification& n) {
        auto self = weakSelf.lock();
        if (!self) return;
        // Becoming visible starts an impression from the configured values alone, since there is
        // no action to supply creative parameters. Becoming hidden ends it.
        if (TVXBoolForKey(n.userInfo, TVXViewVisibilityKeyVisible)) {
          self->startSKAdNetworkImpression(tvx::Value());
        } else {
          self->endSKAdNetworkImpression();
        }
      });
    }
    // The explicit start and end actions use the same impression slot as the visibility observer,
    // so a start from one while the other's impression is running is refused with an error event.
    observers_->addObserverForName(TVXNotificationReceivedActionStartSKAdImpression, messageSource, main,
                                   [weakSelf](const tvx::Notification& n) {
                                     if (auto self = weakSelf.lock()) self->startSKAdNetworkImpression(TVXActionParametersFromNotification(n));
                                   });
    observers_->addObserverForName(TVXNotificationReceivedActionEndSKAdImpression, messageSource, main,
                                   [weakSelf](const tvx::Notification&) {
                                     if (auto self = weakSelf.lock()) self->endSKAdNetworkImpression();
                                   });
  }
  // One observer for the close of every sheet this monitor opened (an observer per sheet would
  // match a later sheet made at a freed one's address).
  observers_->addObserverForName(TVXNotificationAppStoreDidClose, TVXObserverCollection::allObjects(), main,
                                 [weakSelf](const tvx::Notification& n) {
                                   auto self = weakSelf.lock();
                                   // The object must be tested for null first: a sheet that was
                                   // freed locks to null as well, so a close without an object
                                   // would match it and be reported as ours.
                                   if (!self || !n.object) return;
                                   const bool ours = std::any_of(self->openedSheets_.begin(), self->openedSheets_.end(),
                                                                 [&](const auto& weak) { return weak.lock() == n.object; });
                                   if (ours) self->dispatchSDKEvent("onAppStoreClose");
                                 });
  observers_->addObserverForName(TVXNotificationReceivedActionOpenSKOverlay, messageSource, main,
                                 handler(&TVXInAppStoreMonitor::handleShowSKOverlayAction));
  observers_->addObserverForName(TVXNotificationReceivedActionCloseSKOverlay, messageSource, main,
                                 [weakSelf](const tvx::Notification&) {
                                   if (auto self = weakSelf.lock()) self->handleCloseSKOverlay();
                                 });
  if (ad) {
    observers_->addObserverForName(TVXNotificationNativeAdDidTrackView, ad, nullptr, [weakSelf](const tvx::Notification& n) {
      auto self = weakSelf.lock();
      if (!self) return;
      // Remembers the view a native ad is tracked with. The overlay code uses it to find a window
      // scene when the web ad view has none.
      if (auto view = TVXObjectForKeyIfIsKindOfClass<tvx::View>(n.userInfo, TVXNativeAdTrackViewKeyView)) self->nativeAdView_ = view;
    });
  }
  // The observers below serve the overlay alone, which needs system version 14.0.
  if (!systemIsAtLeast(14, 0)) return;
  if (ad) {
    observers_->addObserverForName(TVXNotificationIntermissionWillEnd, ad, nullptr, [weakSelf](const tvx::Notification&) {
      auto self = weakSelf.lock();
      if (!self) return;
      // Stays set for the rest of the monitor's life; resetSKOverlayState leaves it alone because
      // it describes the ad and not one overlay.
      self->adIntermissionWillEndObserved_ = true;
      if (auto scene = self->SKOverlayWindowScene_.lock()) {
        // Set before the dismissal is requested, because handleSKOverlayDismiss reads it later to
        // report a programmatic close instead of one by the user.
        self->didCallSKOverlayProgrammaticDismiss_ = true;
        tvx::StoreOverlay::dismissOverlayInScene(scene);
      }
    });
  }
  observers_->addObserverForName(tvx::kWindowDidBecomeKeyNotification, TVXObserverCollection::allObjects(), nullptr,
                                 onMain(&TVXInAppStoreMonitor::handleWindowDidBecomeKey));
  observers_->addObserverForName(tvx::kApplicationDidEnterBackgroundNotification, TVXObserverCollection::allObjects(), nullptr,
                                 onMain(&TVXInAppStoreMonitor::handleDidEnterBackground));
}

tvx::Value TVXInAppStoreMonitor::actionParametersWithNotification(const tvx::Notification& notification) const {
  tvx::Value parameters = TVXActionParametersFromNotification(notification);
  if (!shouldCallNativeClickDelegate_) return parameters;
  // Adds the request for the native click callback to the action's parameters, so that the click
  // helpers that receive the merged dictionary can see it.
  tvx::Value merged = tvx::Value::dictionary({{TVXActionParamSendNativeClickCallback, true}});
  TVXMutableDictionaryMergeWithDictionary(merged, parameters);
  return merged;
}

TVXEventContextRef TVXInAppStoreMonitor::adContext() const { return TVXEventContextForObject(ad_.lock()); }

void TVXInAppStoreMonitor::dispatchSDKEvent(const std::string& name, const std::optional<tvx::Dictionary>& parameters) {
  // Without a web ad view there is no content to tell, so the event is dropped.
  if (webAdView_) webAdView_->dispatchSDKEvent(name, parameters);
}

tvx::Dictionary TVXInAppStoreMonitor::section(std::string_view name) const {
  // The general section replaces a missing section as a whole; the two are not merged. With
  // {"gen_params": {"a": 1}, "overlay_params": {"b": 2}}, "overlay_params" gives only b, while
  // "fullscreen_params" gives a. A value that is not a dictionary counts as missing.
  for (std::string_view key : {name, std::string_view("gen_params")}) {
    tvx::Value value = TVXObjectForKeyIfIsKindOfClass(storeKitParameters_, key, TVXClass::Dictionary);
    if (value.isDictionary()) return value.dictionaryValue();
  }
  return {};
}

tvx::Dictionary TVXInAppStoreMonitor::productParameters(const std::string& productID,
                                                        const std::optional<tvx::Dictionary>& creative) const {
  tvx::Dictionary parameters = section("fullscreen_params");
  // The ID is stored as an integer, so "123" becomes 123, and replaces an ID that came with the
  // section. This keeps the sheet on the product the action asked for when the general
  // configuration names another one.
  parameters[tvx::kStoreProductParameterITunesItemIdentifier] = tvx::integerFromString(productID);
  if (creative) TVXMutableDictionaryMergeWithDictionary(parameters, *creative);
  // Cleaning comes last so that a nonce is checked whether it came from the configuration or from
  // the creative, and the cache identifier is removed from the merged result.
  return TVXCleanedProductParameters(std::move(parameters));
}

// ---- Product sheets ----------------------------------------------------------------------------

void TVXInAppStoreMonitor::handleOpenInAppStoreAction(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  auto navigationURL = TVXURLFromString(TVXObjectForKeyIfIsKindOfClass(notification.userInfo, TVXActionUserInfoKeyNavigationURL,
                                                                        TVXClass::String).stringValue());
  auto sourceURL = TVXURLFromString(TVXObjectForKeyIfIsKindOfClass(notification.userInfo, TVXActionUserInfoKeySourceURL,
                                                                    TVXClass::String).stringValue());
  // Click protection is asked before anything else happens. A refused click opens nothing, records
  // nothing and reports no error.
  if (!TVXShouldAllowOpenAction(clickProtection_, navigationURL, sourceURL)) return;
  tvx::Value parameters = actionParametersWithNotification(notification);
  std::string productID = productIDFromParameters(parameters);
  if (productID.empty()) {
    // An action without a product ID falls back to the one in the full-screen configuration. The
    // overlay and fetch actions have no such fallback and fail instead.
    tvx::Value item = TVXObjectForKeyIfIsKindOfClass(section("fullscreen_params"), tvx::kStoreProductParameterITunesItemIdentifier,
                                                     TVXClass::String);
    productID = item.stringValue();
  }
  if (productID.empty()) {
    TVXPostErrorEvent(nullptr, "Cannot open app store with an empty product ID.");
    return;
  }
  std::string fallback = TVXObjectForKeyIfIsKindOfClass(parameters, kURLString, TVXClass::String).stringValue();
  openInAppStoreWithProductID(productID, fallback.empty() ? std::nullopt : TVXURLFromString(fallback),
                              TVXBoolForKey(parameters, TVXActionParamWaitForFetch), TVXCreativeAppStoreParameters(parameters),
                              parameters);
}

void TVXInAppStoreMonitor::openInAppStoreWithProductID(const std::string& productID, const std::optional<tvx::URL>& fallbackURL,
                                                       bool shouldWaitForFetch,
                                                       const std::optional<tvx::Dictionary>& creativeAppStoreParameters,
                                                       const tvx::Value& parameters) {
  TVX_CHECK_MAIN_THREAD();
  auto ad = ad_.lock();
  auto top = ad && ad->rootViewControllerProvider() ? ad->rootViewControllerProvider()->topViewController() : nullptr;
  // Presenting needs both a live ad and a controller to present from. Without them the request
  // ends quietly, before a cached sheet is taken and lost.
  if (!ad || !top) return;

  std::weak_ptr<TVXAdContent> weakAd = ad;
  std::weak_ptr<TVXWebAdView> weakWebAdView = webAdView_;
  auto clickURL = clickURLForProduct(productID);
  // Passed along as the completion of the presentation, so the click is recorded and the content
  // told only in connection with a sheet that is really presented, not on the fallback path. The
  // weak pointers keep a slow load from holding on to the ad or its view.
  auto presented = [weakAd, weakWebAdView, clickURL, parameters] {
    auto ad = weakAd.lock();
    if (ad) TVXDidClickURLFromAd(clickURL, ad, parameters);
    if (auto view = weakWebAdView.lock()) view->dispatchSDKEvent("onAppStoreOpen", std::nullopt);
  };

  const std::string uniqueID = uniqueIdentifier(creativeAppStoreParameters, productID);
  // The sheet leaves the cache here, so the next open of the same product loads a new one unless
  // it is fetched again.
  auto sheet = takeCachedSheet(uniqueID);
  const bool cached = sheet != nullptr;
  if (!sheet) sheet = tvx::StoreProductViewController::create();
  sheet->setDelegate(TVXSKStoreProductViewControllerDelegate::sharedInstance());
  // Dropping freed sheets on each open keeps the list from growing with the number of opens. The
  // entries are weak and serve only to recognise a sheet when it reports its close.
  std::erase_if(openedSheets_, [](const auto& weak) { return weak.expired(); });
  openedSheets_.push_back(sheet);

  // UIKit raises an exception for a controller that autorotates but shares no orientation with the
  // app, so such a sheet is not presented. The fallback URL is opened if there is one; a sheet
  // just taken from the cache is released.
  if (sheet->shouldAutorotate() && !TVXApplicationSupportsOrientations(sheet->supportedInterfaceOrientations())) {
    if (fallbackURL) tvx::openURLFromClickEvent(*fallbackURL, ad, parameters);
    return;
  }
  // Sheets enter the cache only after a successful load, so this one can be presented without
  // loading again.
  if (cached) {
    TVXPresentViewControllerFromViewControllerWithCompletionHandler(sheet, top, ad, presented);
    return;
  }
  // Two orders are possible. Without waiting, the sheet is shown now and fills in while the user
  // looks at it; with waiting, it is presented from the load's completion, once the product is
  // there.
  if (!shouldWaitForFetch) TVXPresentViewControllerFromViewControllerWithCompletionHandler(sheet, top, ad, presented);
  std::weak_ptr<tvx::ViewController> weakTop = top;
  // The load holds the sheet until it ends (a sheet that waits for its product is held by
  // nothing else).
  sheet->loadProductWithParameters(
      productParameters(productID, creativeAppStoreParameters),
      [weakAd, sheet, weakTop, fallbackURL, shouldWaitForFetch, parameters, presented](bool loaded, const tvx::ErrorRef& error) {
        TVXDispatchAsyncSafeMainQueue([=] {
          auto ad = weakAd.lock();
          // An error is reported whether or not the product loaded; the choice of what to do next
          // depends on the loaded flag alone.
          if (error) TVXPostErrorEvent(TVXEventContextForObject(ad), "SKStoreProductViewController failed to load with error: %@", error);
          if (!loaded) {
            auto sheetDelegate = sheet->delegate();
            if (sheet->presentingViewController() && sheetDelegate) sheetDelegate->productViewControllerDidFinish(sheet);
            const bool stillShown = sheet->presentingViewController() && !sheet->isBeingDismissed();
            if ((tvx::setting(tvx::settings::UseFallbackURLIfInAppStoreWasDismissed) || stillShown) && fallbackURL && ad) {
              tvx::openURLFromClickEvent(*fallbackURL, ad, parameters);
            }
            return;
          }
          auto top = weakTop.lock();
          // The ad or the presenting controller may have gone during the load; then the loaded
          // sheet is let go without being shown. Without the wait flag it was already presented
          // above, and presenting it again must be avoided.
          if (shouldWaitForFetch && ad && top) TVXPresentViewControllerFromViewControllerWithCompletionHandler(sheet, top, ad, presented);
        });
      });
}

void TVXInAppStoreMonitor::handleFetchInAppStoreAction(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  tvx::Value parameters = actionParametersWithNotification(notification);
  const std::string productID = productIDFromParameters(parameters);
  if (productID.empty()) {
    TVXPostErrorEvent(adContext(), "Cannot fetch app store with an empty product ID.");
    return;
  }
  auto creative = TVXCreativeAppStoreParameters(parameters);
  const std::string uniqueID = uniqueIdentifier(creative, productID);
  auto cached = std::find_if(cache_.begin(), cache_.end(), [&](const auto& entry) { return entry.first == uniqueID; });
  // Skips products that are ready. A load still in progress is not in the cache yet, so a second
  // fetch starts another load, and the one that finishes last replaces the other.
  if (cached != cache_.end()) return;
  auto sheet = tvx::StoreProductViewController::create();
  std::weak_ptr<TVXInAppStoreMonitor> weakSelf = tvx::weakFrom(this);
  // The load holds the sheet until it ends; the cache holds it after a success.
  sheet->loadProductWithParameters(productParameters(productID, creative), [weakSelf, sheet, uniqueID](bool loaded, const tvx::ErrorRef&) {
    TVXDispatchAsyncSafeMainQueue([weakSelf, sheet, uniqueID, loaded] {
      auto self = weakSelf.lock();
      // A failed load is not cached and sends no event, so a later fetch tries again and a later
      // open loads the product itself.
      if (self && loaded) self->cacheSheet(uniqueID, sheet);
    });
  });
}

// Hands over ownership: the entry is erased and the caller holds the sheet from then on. Returns
// null when there is no entry for the key.
std::shared_ptr<tvx::StoreProductViewController> TVXInAppStoreMonitor::takeCachedSheet(const std::string& uniqueID) {
  auto it = std::find_if(cache_.begin(), cache_.end(), [&](const auto& entry) { return entry.first == uniqueID; });
  if (it == cache_.end()) return nullptr;
  auto sheet = it->second;
  cache_.erase(it);
  return sheet;
}

void TVXInAppStoreMonitor::cacheSheet(const std::string& uniqueID, const std::shared_ptr<tvx::StoreProductViewController>& sheet) {
  // Removing an entry with the same key first keeps keys unique and frees its place before the
  // size is checked. With a limit of 2 and the cache [A, B], storing B again leaves A in place,
  // while storing C evicts A, the oldest.
  takeCachedSheet(uniqueID);
  while (cache_.size() >= TVXInAppStoreMaximumCachedProductSheets) cache_.erase(cache_.begin());
  cache_.emplace_back(uniqueID, sheet);
}

// ---- Overlay -----------------------------------------------------------------------------------

void TVXInAppStoreMonitor::failOverlay(const std::string& message, const std::string& errorMessage) {
  // Used for refusals that happen before an overlay is created, so overlay state is not touched
  // and an overlay already on screen keeps being tracked. The content receives the first text, the
  // error log the second.
  dispatchSDKEvent("onSKOverlayFailedToOpen", tvx::Dictionary{{"error", message}});
  TVXPostErrorEvent(TVXEventContextForObject(webAdView_), "%@", errorMessage);
}

void TVXInAppStoreMonitor::handleShowSKOverlayAction(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  // Both conditions are needed: without the configuration flag an overlay may still open while the
  // ad is closing.
  if (adIntermissionWillEndObserved_ && TVXBoolForKey(storeKitParameters_, kBlockOverlayAfterDismiss)) {
    failOverlay("Ad is already being dismissed.", "SKOverlay failed to open because the ad is already being dismissed");
    return;
  }
  tvx::Value parameters = actionParametersWithNotification(notification);
  const std::string productID = productIDFromParameters(parameters);
  tvx::Dictionary values = section("overlay_params");
  if (auto creative = TVXCreativeAppStoreParameters(parameters)) TVXMutableDictionaryMergeWithDictionary(values, *creative);
  values = TVXCleanedProductParameters(std::move(values));
  if (!systemIsAtLeast(14, 0)) return;

  std::shared_ptr<tvx::WindowScene> scene;
  // The web ad view's window is tried first, then the tracked native ad view. An overlay is
  // presented in a window scene, so an ad that is not on screen in either form cannot show one.
  if (auto window = webAdView_ ? webAdView_->window() : nullptr) scene = window->windowScene();
  if (!scene) {
    auto native = nativeAdView_.lock();
    if (auto window = native ? native->window() : nullptr) scene = window->windowScene();
  }
  if (!scene) {
    failOverlay("Ad is not in a window scene.", "SKOverlay failed to open because the ad is not in a window scene");
    return;
  }
  if (productID.empty()) {
    failOverlay("No product ID provided.", "SKOverlay failed to open because there was no product ID");
    return;
  }

  tvx::StoreOverlayAppConfiguration configuration;
  configuration.appIdentifier = productID;
  configuration.position = static_cast<tvx::StoreOverlayPosition>(TVXIntegerForKeyWithDefaultValue(parameters, TVXActionParamSKOverlayPosition, 0));
  if (systemIsAtLeast(15, 0)) {
    // From version 15.0 the product page has its own property, and its key is erased so that it is
    // not passed a second time below. On version 14 it stays in the values and goes in as an
    // additional value like the rest.
    std::string page = stringForKey(values, TVXActionParamCustomProductPageIdentifier);
    if (!page.empty()) {
      configuration.customProductPageIdentifier = page;
      values.erase(TVXActionParamCustomProductPageIdentifier);
    }
  }
  for (const auto& [key, value] : values) configuration.setAdditionalValue(value, key);
  configuration.userDismissible = TVXBoolForKey(parameters, TVXActionParamUserDismissible);

  // An overlay still being tracked is reported as closed by the program before the fields are
  // overwritten. If it advertised "111" and the new one "222", its closing event still carries
  // "111". The late dismissal callback of the old overlay is then ignored, since it no longer
  // matches the tracked one.
  if (weakSKOverlay_.lock()) {
    didCallSKOverlayProgrammaticDismiss_ = true;
    handleSKOverlayDismiss();
  }
  auto overlay = tvx::StoreOverlay::create(std::move(configuration));
  // The delegate is passed as a weak pointer, so an overlay that stays up does not keep the
  // monitor alive.
  overlay->setDelegate(std::weak_ptr<tvx::StoreOverlayDelegate>(tvx::sharedFrom(this)));
  // The tracking fields are filled in before presentation because the delegate callbacks read
  // them: the open event needs the app ID, and a dismissal is accepted only for the tracked
  // overlay.
  weakSKOverlay_ = overlay;
  SKOverlayWindowScene_ = scene;
  SKOverlayAppID_ = productID;
  overlay->presentInScene(scene);

  if (TVXBoolForKey(parameters, TVXActionParamIsPhysicalClick)) {
    // The overlay shows either way; only a click the protection allows is recorded.
    auto navigationURL = TVXURLFromString(TVXObjectForKeyIfIsKindOfClass(notification.userInfo, TVXActionUserInfoKeyNavigationURL,
                                                                          TVXClass::String).stringValue());
    auto sourceURL = TVXURLFromString(TVXObjectForKeyIfIsKindOfClass(notification.userInfo, TVXActionUserInfoKeySourceURL,
                                                                      TVXClass::String).stringValue());
    if (TVXShouldAllowOpenAction(clickProtection_, navigationURL, sourceURL)) {
      TVXDidClickURLFromAd(clickURLForProduct(productID), ad_.lock(), parameters);
    }
  }
}

void TVXInAppStoreMonitor::handleCloseSKOverlay() {
  TVX_CHECK_MAIN_THREAD();
  if (!systemIsAtLeast(14, 0)) return;
  // With no scene stored, or the scene gone, there is nothing to dismiss and no event is sent.
  // Otherwise the close event and the reset follow later, from the dismissal callback.
  if (auto scene = SKOverlayWindowScene_.lock()) {
    didCallSKOverlayProgrammaticDismiss_ = true;
    tvx::StoreOverlay::dismissOverlayInScene(scene);
  }
}

void TVXInAppStoreMonitor::postOverlayEventWithType(const std::string& type) {
  auto ad = ad_.lock();
  // Overlay events are posted with the ad as their object, so none can be sent after the ad is
  // gone.
  if (!ad) return;
  TVXPostNotification(TVXNotificationAdOverlayDidInteract, ad,
                      tvx::Value::dictionary({{TVXOverlayInteractionKeyType, type}, {TVXOverlayInteractionKeyAppID, SKOverlayAppID_}}));
}

void TVXInAppStoreMonitor::resetSKOverlayState() {
  // Clears what belongs to one overlay, so the next one starts with no touch time and with its
  // close counted as the user's until the program asks for it.
  weakSKOverlay_.reset();
  SKOverlayWindowScene_.reset();
  SKOverlayAppID_.clear();
  lastSKOverlayInteractionTime_ = 0;
  SKOverlayWindowActive_ = false;
  didSendSKOverlayBackgroundEvent_ = false;
  didCallSKOverlayProgrammaticDismiss_ = false;
}

void TVXInAppStoreMonitor::handleSKOverlayDismiss() {
  dispatchSDKEvent("onSKOverlayClose");
  // The type depends on a flag and the event on an app ID that the reset clears, so the reset must
  // stay last.
  postOverlayEventWithType(didCallSKOverlayProgrammaticDismiss_ ? "skoverlay_dismissed_prg" : "skoverlay_dismissed_user");
  resetSKOverlayState();
}

void TVXInAppStoreMonitor::storeOverlayDidFailToLoadWithError(const std::shared_ptr<tvx::StoreOverlay>&, const tvx::ErrorRef& error) {
  std::weak_ptr<TVXInAppStoreMonitor> weakSelf = tvx::weakFrom(this);
  TVXDispatchAsyncSafeMainQueue([weakSelf, error] {
    auto self = weakSelf.lock();
    if (!self) return;
    // Here the content is told the system's own reason. A failed overlay gets no close event; the
    // failure event takes its place and the state is then cleared.
    self->dispatchSDKEvent("onSKOverlayFailedToOpen", tvx::Dictionary{{"error", errorDescription(error, "Unknown system error")}});
    TVXPostErrorEvent(self->adContext(), "SKOverlay failed to load with error: %@", error);
    self->postOverlayEventWithType("skoverlay_failed");
    self->resetSKOverlayState();
  });
}

void TVXInAppStoreMonitor::storeOverlayDidFinishPresentation(const std::shared_ptr<tvx::StoreOverlay>&) {
  std::weak_ptr<TVXInAppStoreMonitor> weakSelf = tvx::weakFrom(this);
  TVXDispatchAsyncSafeMainQueue([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    self->dispatchSDKEvent("onSKOverlayOpen");
    self->postOverlayEventWithType("skoverlay_triggered");
  });
}

void TVXInAppStoreMonitor::storeOverlayDidFinishDismissal(const std::shared_ptr<tvx::StoreOverlay>& overlay) {
  std::weak_ptr<TVXInAppStoreMonitor> weakSelf = tvx::weakFrom(this);
  std::weak_ptr<tvx::StoreOverlay> weakOverlay = overlay;
  TVXDispatchAsyncSafeMainQueue([weakSelf, weakOverlay] {
    auto self = weakSelf.lock();
    auto overlay = weakOverlay.lock();
    // Only the tracked overlay counts, as a replaced one was already reported by
    // handleShowSKOverlayAction. The null test matters too: after a reset both pointers can be
    // null and would compare as equal.
    if (self && overlay && self->weakSKOverlay_.lock() == overlay) self->handleSKOverlayDismiss();
  });
}

bool TVXInAppStoreMonitor::overlayTrackingActive() const {
  // Touch tracking needs an overlay in progress and a configured window name; an empty setting
  // turns it off.
  return !SKOverlayAppID_.empty() && !tvx::setting(tvx::settings::SKOverlayWindowName).empty();
}

void TVXInAppStoreMonitor::handleWindowDidBecomeKey(const tvx::Notification& notification) {
  if (!overlayTrackingActive() || !notification.object) return;
  const std::string windowName = tvx::setting(tvx::settings::SKOverlayWindowName);
  // A touch on the overlay cannot be seen directly, so it is inferred from the overlay's window
  // becoming the key window. The setting "*" accepts any window; the stop branch below is then not
  // reached, and one touch is reported until the state is reset.
  if (windowName == "*" || TVXViewHierarchyClassName(*notification.object) == windowName) {
    if (SKOverlayWindowActive_) return;
    SKOverlayWindowActive_ = true;
    const double minTime = tvx::setting(tvx::settings::SKOverlayTouchToDismissMinTimeInterval);
    // Only the first touch of an overlay starts the timer. With a minimum of 3 seconds, a touch at
    // 100 is reported as a stay at 103, provided the same overlay is still tracked and the app did
    // not enter the background in between.
    if (lastSKOverlayInteractionTime_ == 0 && minTime > 0) {
      std::weak_ptr<TVXInAppStoreMonitor> weakSelf = tvx::weakFrom(this);
      std::weak_ptr<tvx::StoreOverlay> touched = weakSKOverlay_;
      tvx::DispatchQueue::main()->afterSeconds(minTime, [weakSelf, touched] {
        auto self = weakSelf.lock();
        auto overlay = touched.lock();
        if (self && overlay && self->weakSKOverlay_.lock() == overlay && !self->didSendSKOverlayBackgroundEvent_) {
          self->postOverlayEventWithType("skoverlay_click_stay");
        }
      });
    }
    // Must come after the test above, which takes 0 to mean that the overlay was not touched yet.
    // Later touches move the time forward, so the background check measures from the latest one.
    lastSKOverlayInteractionTime_ = tvx::Clock::shared().secondsSinceReferenceDate();
    postOverlayEventWithType("skoverlay_touched");
  } else if (SKOverlayWindowActive_) {
    // Another window became key after the overlay's window, which ends the touch and allows the
    // next one to be reported.
    postOverlayEventWithType("skoverlay_touch_stop");
    SKOverlayWindowActive_ = false;
  }
}

void TVXInAppStoreMonitor::handleDidEnterBackground(const tvx::Notification&) {
  if (!overlayTrackingActive()) return;
  // Also cancels the pending stay report: leaving the app soon after a touch is judged by the time
  // limit below instead.
  didSendSKOverlayBackgroundEvent_ = true;
  postOverlayEventWithType("skoverlay_background");
  const double maxTime = tvx::setting(tvx::settings::SKOverlayTouchToBackgroundMaxTimeInterval);
  // Going to the background soon after a touch is taken as a click that led to the store. With a
  // limit of 5 seconds and a touch at 100, leaving at 104 posts this event as well, while leaving
  // at 110 posts only the background event. A time of 0 means no touch, so it cannot match.
  if (lastSKOverlayInteractionTime_ > 0 &&
      tvx::Clock::shared().secondsSinceReferenceDate() - lastSKOverlayInteractionTime_ <= maxTime) {
    postOverlayEventWithType("skoverlay_click_background");
  }
}

// ---- Ad-network impression ---------------------------------------------------------------------

void TVXInAppStoreMonitor::startSKAdNetworkImpression(const tvx::Value& parameters) {
  TVX_CHECK_MAIN_THREAD();
  // One impression at a time: a second start is answered with an error event and leaves the
  // running one alone.
  if (skImpression_) {
    dispatchSDKEvent("onSKAdImpressionStartError", tvx::Dictionary{{"error", "Another SKAdImpression is already ongoing."}});
    return;
  }
  tvx::Dictionary values = section(kImpressionSection);
  // The creative's values are merged into the configured ones, so an action can supply what the
  // section lacks. The visibility observer passes an empty value and uses the section as it is.
  if (auto creative = TVXCreativeAppStoreParameters(parameters)) TVXMutableDictionaryMergeWithDictionary(values, *creative);
  auto impression = tvx::AdImpression::create();
  impression->adCampaignIdentifier = numberForKey(values, tvx::kStoreProductParameterAdNetworkCampaignIdentifier);
  impression->sourceAppStoreItemIdentifier = numberForKey(values, tvx::kStoreProductParameterAdNetworkSourceAppStoreIdentifier);
  impression->timestamp = numberForKey(values, tvx::kStoreProductParameterAdNetworkTimestamp);
  impression->version = stringForKey(values, tvx::kStoreProductParameterAdNetworkVersion);
  impression->signature = stringForKey(values, tvx::kStoreProductParameterAdNetworkAttributionSignature);
  impression->adImpressionIdentifier = stringForKey(values, tvx::kStoreProductParameterAdNetworkNonce);
  impression->adNetworkIdentifier = stringForKey(values, tvx::kStoreProductParameterAdNetworkIdentifier);
  // Unlike the optional numbers above, the advertised item is always set and becomes 0 when no ID
  // is given.
  impression->advertisedAppStoreItemIdentifier =
      TVXIntegerForKeyWithDefaultValue(values, tvx::kStoreProductParameterITunesItemIdentifier, 0);
  // The source identifier belongs to newer ad-network versions, and the property exists from
  // system version 16.1.
  if (systemIsAtLeast(16, 1)) {
    impression->sourceIdentifier = numberForKey(values, tvx::kStoreProductParameterAdNetworkSourceIdentifier);
  }
  impression->adType = stringForKey(values, "tvx_sk_ad_type");
  impression->adDescription = stringForKey(values, "tvx_sk_ad_desc");
  impression->adPurchaserName = stringForKey(values, "tvx_sk_ad_purchaser_name");
  // Stored before the asynchronous start, so a second start that arrives while this one is still
  // pending is refused too.
  skImpression_ = impression;

  std::weak_ptr<TVXInAppStoreMonitor> weakSelf = tvx::weakFrom(this);
  tvx::AdNetwork::startImpression(impression, [weakSelf](const tvx::ErrorRef& error) {
    // The completion may arrive on another thread. Hopping to the main queue keeps the content's
    // events there, and the weak pointer lets the monitor go away while the start is pending.
    TVXDispatchAsyncSafeMainQueue([weakSelf, error] {
      auto self = weakSelf.lock();
      if (!self) return;
      if (error) {
        TVXPostErrorEvent(self->adContext(), "Failed to start SKAdNetworkImpression. Error: %@", error);
        self->dispatchSDKEvent("onSKAdImpressionStartError", tvx::Dictionary{{"error", errorDescription(error, "Unknown error")}});
      } else {
        self->dispatchSDKEvent("onSKAdImpressionStart");
      }
    });
  });
}

void TVXInAppStoreMonitor::endSKAdNetworkImpression() {
  TVX_CHECK_MAIN_THREAD();
  // Ending without a start is reported to the content as an error, which also happens when the ad
  // is hidden after its impression was already ended by an action.
  if (!skImpression_) {
    dispatchSDKEvent("onSKAdImpressionEndError", tvx::Dictionary{{"error", "No SKAdImpression is ongoing."}});
    return;
  }
  std::weak_ptr<TVXInAppStoreMonitor> weakSelf = tvx::weakFrom(this);
  tvx::AdNetwork::endImpression(skImpression_, [weakSelf](const tvx::ErrorRef& error) {
    TVXDispatchAsyncSafeMainQueue([weakSelf, error] {
      auto self = weakSelf.lock();
      if (!self) return;
      if (error) {
        TVXPostErrorEvent(self->adContext(), "Failed to end SKAdNetworkImpression. Error: %@", error);
        self->dispatchSDKEvent("onSKAdImpressionEndError", tvx::Dictionary{{"error", errorDescription(error, "Unknown error")}});
      } else {
        self->dispatchSDKEvent("onSKAdImpressionEnd");
      }
      // Cleared after a failed end as well, so that a failure does not block the next impression.
      // Until this block runs, a new start is still refused.
      self->skImpression_.reset();
    });
  });
}
