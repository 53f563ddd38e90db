/*
 * Pings lists of URLs from an ad's configuration as events of the ad arrive: load, one-pixel
 * impression, click, presentation failure and overlay interaction. observe() connects
 * notifications to handlers, and the lists other than the overlay ones go through
 * pingURLStrings(), which fills in macros, keeps web URLs and lets the analytics bridge change the
 * result. Impression pings may go on to pingWithViewSignals() on the main queue to gain a signal
 * parameter. Overlay interactions have their own macros and are pinged directly. Once-only flags
 * guard load, one-pixel and presentation error pings, while clicks and refreshes ping each time.
 */
#include "measurement/TVXAdLifecycleEventPingMonitor.h"

#include <cmath>

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXPinger.h"
#include "foundation/TVXPresenting.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXServerTransactionKeys.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXStrings.h"
#include "foundation/TVXURLUtilities.h"
#include "interaction_signals/InteractionSignals.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXMeasurementServices.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/uikit/View.h"
#include "signals/TVXGestureSignals.h"
#include "signals/TVXRequestStatisticsSignals.h"
#include "signals/TVXSessionIdentifier.h"

namespace {

// Session, sequence and refresh macros of every string element; one sequence number each.
std::vector<std::string> replaceLifecycleMacros(const tvx::Value& URLStrings, bool didRefresh) {
  // Elements that are not strings are skipped and use up no sequence number; a string uses one
  // even if it has no qz_seqnum. With 7 as the next number, the list "a", 5, "b" gives 7 to "a"
  // and 8 to "b". The session is read once, so it is the same for the whole list.
  std::vector<std::string> out;
  const std::string session = TVXSessionIdentifier();
  for (const tvx::Value& element : URLStrings.arrayValue()) {
    if (!element.isString()) continue;
    std::string text = element.stringValue();
    TVXMutableStringReplaceAtQuotedKeywordPattern(text, "qz_sessid", session);
    TVXMutableStringReplaceAtQuotedKeywordPattern(text, "qz_seqnum", std::to_string(TVXNextRequestSequenceNumber()));
    TVXMutableStringReplaceAtQuotedKeywordPattern(text, "qz_adnetrefresh", didRefresh ? "1" : "0");
    out.push_back(std::move(text));
  }
  return out;
}

std::vector<tvx::URL> webURLsFromStrings(const std::vector<std::string>& strings) {
  std::vector<tvx::URL> urls;
  for (const std::string& text : strings) {
    if (std::optional<tvx::URL> url = TVXPingableURLFromString(text)) urls.push_back(std::move(*url));
  }
  return urls;
}

tvx::Value arrayOrNull(const tvx::Value& configuration, const char* key) {
  return TVXObjectForKeyIfIsKindOfClass(configuration, key, TVXClass::Array);
}

}  // namespace

std::optional<tvx::URL> TVXPingableURLFromString(const std::string& string) {
  std::optional<tvx::URL> url = TVXURLFromString(string);
  if (!url) return std::nullopt;
  std::string scheme = url->scheme();
  // Schemes are compared in lower case, so HTTPS passes. The cast to unsigned char is needed
  // because tolower is undefined for negative values other than EOF.
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  return url;
}

int64_t TVXNextRequestSequenceNumber() { return TVXRequestStatisticsSignals::sharedInstance()->nextSequenceNumber(); }

// Passes false for the refresh, so qz_adnetrefresh becomes 0 here. The result can be shorter than
// the input, as elements that are not strings are dropped, and a value that is not an array gives
// null.
tvx::Value TVXAdLifecycleURLsWithReplacedMacros(const tvx::Value& URLStrings) {
  if (!URLStrings.isArray()) return tvx::Value();
  tvx::Array out;
  for (std::string& text : replaceLifecycleMacros(URLStrings, false)) out.emplace_back(std::move(text));
  return tvx::Value(std::move(out));
}

std::shared_ptr<TVXAdLifecycleEventPingMonitor> TVXAdLifecycleEventPingMonitor::createFromConfiguration(
    const tvx::ObjectRef& ad, const std::shared_ptr<tvx::View>& adView, const tvx::Value& adConfiguration) {
  Lists lists;
  lists.adLoadURLStrings = arrayOrNull(adConfiguration, TVXAdConfigKeyAdLoadURLs);
  lists.onePixelURLStrings = arrayOrNull(adConfiguration, TVXAdConfigKeyOnePixelURLs);
  lists.clickURLStrings = arrayOrNull(adConfiguration, TVXAdConfigKeyClickURLs);
  lists.presentationErrorURLStrings = arrayOrNull(adConfiguration, TVXAdConfigKeyPresentationErrorURLs);
  lists.appIDToOverlayStrings = TVXObjectForKeyIfIsKindOfClass(adConfiguration, TVXAdConfigKeyOverlayURLsMap, TVXClass::Dictionary);
  for (const tvx::Value& type : arrayOrNull(adConfiguration, TVXAdConfigKeyOverlayInteractionTypes).arrayValue())
    if (type.isString()) lists.overlayInteractionTypes.insert(type.stringValue());
  return create(ad, adView, std::move(lists));
}

std::shared_ptr<TVXAdLifecycleEventPingMonitor> TVXAdLifecycleEventPingMonitor::create(const tvx::ObjectRef& ad,
                                                                                       const std::shared_ptr<tvx::View>& adView,
                                                                                       Lists lists) {
  auto monitor = std::make_shared<TVXAdLifecycleEventPingMonitor>(ad, adView, std::move(lists));
  // observe() calls shared_from_this(), which works once a shared_ptr owns the object, so it runs
  // here and not in the constructor.
  monitor->observe();
  return monitor;
}

// The event context is taken now because ad_ is weak and the ad may be gone when a later ping
// needs the context.
TVXAdLifecycleEventPingMonitor::TVXAdLifecycleEventPingMonitor(const tvx::ObjectRef& ad, const std::shared_ptr<tvx::View>& adView,
                                                               Lists lists)
    : lists_(std::move(lists)), adView_(adView), ad_(ad), context_(TVXEventContextForObject(ad)) {}

void TVXAdLifecycleEventPingMonitor::observe() {
  auto ad = ad_.lock();
  if (!ad) return;
  observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXAdLifecycleEventPingMonitor> weak = std::static_pointer_cast<TVXAdLifecycleEventPingMonitor>(shared_from_this());
  auto on = [&](const char* name, void (TVXAdLifecycleEventPingMonitor::*handler)(const tvx::Notification&)) {
    observers_->addObserverForName(name, ad, nullptr, [weak, handler](const tvx::Notification& note) {
      if (auto self = weak.lock()) ((*self).*handler)(note);
    });
  };
  auto onPlain = [&](const char* name, void (TVXAdLifecycleEventPingMonitor::*handler)()) {
    observers_->addObserverForName(name, ad, nullptr, [weak, handler](const tvx::Notification&) {
      if (auto self = weak.lock()) ((*self).*handler)();
    });
  };
  // The lists never change, so an event whose handler could only ping an empty list (and set
  // flags that nothing else reads) is not observed at all.
  const bool adLoad = !lists_.adLoadURLStrings.arrayValue().empty();
  const bool onePixel = !lists_.onePixelURLStrings.arrayValue().empty();
  const bool click = !lists_.clickURLStrings.arrayValue().empty();
  const bool presentationError = !lists_.presentationErrorURLStrings.arrayValue().empty();
  if (adLoad) onPlain(TVXNotificationAdAttachedToFormat, &TVXAdLifecycleEventPingMonitor::handleAdLoad);
  if (onePixel) onPlain(TVXNotificationAdDidOnePixelImpression, &TVXAdLifecycleEventPingMonitor::handleOnePixelImpression);
  // Clicks have no once-only flag: each click notification pings the list again.
  if (click) {
    observers_->addObserverForName(TVXNotificationAdDidClick, ad, nullptr, [weak](const tvx::Notification&) {
      if (auto self = weak.lock())
        self->pingURLStrings(self->lists_.clickURLStrings, TVXLifecycleAnalyticsEventClick, self->context_);
    });
  }
  // Observed even without overlay lists, since the handler also posts an error for an interaction
  // that has no type.
  on(TVXNotificationAdOverlayDidInteract, &TVXAdLifecycleEventPingMonitor::handleOverlayInteraction);
  // A refresh pings the impression lists and sets the refresh macro of every later ping.
  if (adLoad || onePixel || click || presentationError) {
    onPlain(TVXNotificationMediationBannerDidRefresh, &TVXAdLifecycleEventPingMonitor::handleMediationBannerRefresh);
  }
  if (presentationError) {
    on(TVXNotificationAdDidFailToPresent, &TVXAdLifecycleEventPingMonitor::handlePresentationError);
    observers_->addObserverForName(TVXNotificationPresenterDidPresent, ad, nullptr, [weak](const tvx::Notification&) {
      if (auto self = weak.lock()) self->hasPresented_ = true;
    });
    onPlain(TVXNotificationNativeAdRequiredAssetError, &TVXAdLifecycleEventPingMonitor::handleNativeRequiredAssetError);
  }
  // The tracked view is read only by the impression pings.
  if (adLoad || onePixel) on(TVXNotificationNativeAdDidTrackView, &TVXAdLifecycleEventPingMonitor::handleNativeTrackView);
}

void TVXAdLifecycleEventPingMonitor::handleAdLoad() {
  // test_and_set() returns the old value and sets the flag in one atomic step, so of two
  // simultaneous events just one goes on.
  if (adLoadURLsPinged_.test_and_set()) return;
  pingURLStrings(lists_.adLoadURLStrings, TVXLifecycleAnalyticsEventImpression, context_);
}

void TVXAdLifecycleEventPingMonitor::handleOnePixelImpression() {
  if (onePixelURLsPinged_.test_and_set()) return;
  pingURLStrings(lists_.onePixelURLStrings, TVXLifecycleAnalyticsEventImpression, context_);
}

void TVXAdLifecycleEventPingMonitor::handleMediationBannerRefresh() {
  // Set before the pings so that they already carry qz_adnetrefresh as 1. The once-only flags are
  // neither checked nor set here, so each refresh pings both lists again, and a first load or
  // impression that comes later still pings.
  mediationBannerDidRefresh_ = true;
  pingURLStrings(lists_.adLoadURLStrings, TVXLifecycleAnalyticsEventImpression, context_);
  pingURLStrings(lists_.onePixelURLStrings, TVXLifecycleAnalyticsEventImpression, context_);
}

void TVXAdLifecycleEventPingMonitor::handlePresentationError(const tvx::Notification& note) {
  // A failure after the ad was presented is ignored and, because this check comes first, does not
  // use up the flag.
  if (hasPresented_) return;
  // The flag is shared with handleNativeRequiredAssetError(), so the list is pinged once, for
  // whichever of the two comes first.
  if (presentationErrorURLsPinged_.test_and_set()) return;
  auto error = note.userInfo[TVXPresentationFailureKeyError].objectAs<tvx::Error>();
  pingPresentationErrorURLs(2, error ? error->code() : 0);
}

void TVXAdLifecycleEventPingMonitor::handleNativeRequiredAssetError() {
  if (presentationErrorURLsPinged_.test_and_set()) return;
  pingPresentationErrorURLs(1, 0);
}

void TVXAdLifecycleEventPingMonitor::handleNativeTrackView(const tvx::Notification& note) {
  auto view = note.userInfo[TVXNativeAdTrackViewKeyView].objectAs<tvx::View>();
  if (!view) return;
  // A notification without a view keeps the earlier one. The lock pairs with the one in
  // pingWithViewSignals(), which reads adView_ on the main queue.
  std::lock_guard lock(viewMutex_);
  adView_ = view;
}

// Source and code form one value: source 2 with code 3 gives 2.3, and source 1 with code 0 gives
// 1.0. It replaces qz_mpe first; pingURLStrings() then fills in the other macros. Passing no
// analytics event also keeps these pings away from the bridge and the view signals.
void TVXAdLifecycleEventPingMonitor::pingPresentationErrorURLs(int64_t source, int64_t code) {
  const std::string error = std::to_string(source) + "." + std::to_string(code);
  tvx::Array strings;
  for (const tvx::Value& element : lists_.presentationErrorURLStrings.arrayValue()) {
    if (!element.isString()) continue;
    std::string text = element.stringValue();
    TVXMutableStringReplaceAtQuotedKeywordPattern(text, "qz_mpe", error);
    strings.emplace_back(std::move(text));
  }
  pingURLStrings(tvx::Value(std::move(strings)), std::nullopt, context_);
}

void TVXAdLifecycleEventPingMonitor::handleOverlayInteraction(const tvx::Notification& note) {
  const tvx::Value& appID = note.userInfo[TVXOverlayInteractionKeyAppID];
  const tvx::Value& type = note.userInfo[TVXOverlayInteractionKeyType];
  if (!type.isString() || type.stringValue().empty()) {
    TVXPostErrorEvent(nullptr, "Got an SKOverlay interaction with no type.");
    return;
  }
  if (!lists_.overlayInteractionTypes.count(type.stringValue())) return;
  const tvx::Value& strings = lists_.appIDToOverlayStrings[appID.stringValue()];
  if (!appID.isString() || !strings.isArray() || strings.arrayValue().empty()) return;
  std::string sequence;
  {
    std::lock_guard lock(overlayMutex_);
    // Counted after the filters, so ignored interactions leave no gaps. All URLs of one
    // interaction carry the same number.
    sequence = std::to_string(++overlaySequenceNumber_);
  }
  // Whole seconds in 64 bits, so the stamp stays right past 2038.
  const std::string seconds = std::to_string(static_cast<int64_t>(std::floor(tvx::Clock::shared().secondsSince1970())));
  for (const tvx::Value& element : strings.arrayValue()) {
    if (!element.isString()) continue;
    std::string text = element.stringValue();
    TVXMutableStringReplaceAtQuotedKeywordPattern(text, "skt", seconds);
    TVXMutableStringReplaceAtQuotedKeywordPattern(text, "label", type.stringValue());
    TVXMutableStringReplaceAtQuotedKeywordPattern(text, "seq", sequence);
    for (tvx::URL& url : webURLsFromStrings({text})) TVXPingURLUsingBackgroundTask(url, context_);
  }
}

void TVXAdLifecycleEventPingMonitor::pingURLStrings(const tvx::Value& URLStrings, const std::optional<std::string>& analyticsEvent,
                                                    TVXEventContextRef context) {
  // A refresh can pass an empty list, and returning here also keeps the bridge from logging an
  // event for it.
  if (URLStrings.arrayValue().empty()) return;
  std::vector<tvx::URL> urls = webURLsFromStrings(replaceLifecycleMacros(URLStrings, mediationBannerDidRefresh_));
  if (analyticsEvent) {
    auto bridge = tvx::analyticsBridgeServices();
    // The bridge gets the URLs and its answer replaces them, so what is pinged is what it returns.
    // The ad passed along may be null by then.
    if (bridge.available && bridge.available() && bridge.urlsAfterLoggingEvent)
      urls = bridge.urlsAfterLoggingEvent(*analyticsEvent, urls, ad_.lock());
  }
  if (!context) context = TVXEventContext::rootContext();
  if (analyticsEvent == TVXLifecycleAnalyticsEventImpression && tvx::setting(tvx::settings::ViewSignalsEnabled)) {
    auto self = std::static_pointer_cast<TVXAdLifecycleEventPingMonitor>(shared_from_this());
    // The strong self keeps the monitor alive until the block has run; without it the pings could
    // be lost if the monitor were released first.
    TVXDispatchAsyncSafeMainQueue([self, urls = std::move(urls), context]() mutable {
      self->pingWithViewSignals(std::move(urls), context);
    });
    return;
  }
  for (const tvx::URL& url : urls) TVXPingURLUsingBackgroundTask(url, context);
}

void TVXAdLifecycleEventPingMonitor::pingWithViewSignals(std::vector<tvx::URL> urls, const TVXEventContextRef& context) {
  if (!ggi_started()) tvx_gcig(TVXSDKVersionString, tvx::Value(tvx::setting(tvx::settings::CorvaneFlags)));
  std::string text;
  if (tvx::setting(tvx::settings::GestureSignalsViewAPIsEnabled)) {
    std::shared_ptr<tvx::View> view;
    {
      std::lock_guard lock(viewMutex_);
      // The lock covers just the copy to a strong reference; the signal call runs outside it. The
      // view may be null here if it is gone.
      view = adView_.lock();
    }
    tvx_gmvs2(&text, view);
  } else {
    tvx_gmvs(&text);
  }
  // The text is split at the first equals sign: k=ab=c gives the name k and the value ab=c. An
  // empty text, =ab and k= count as no signals, and the URLs are then pinged unchanged.
  size_t equals = text.find('=');
  bool haveSignals = equals != std::string::npos && equals > 0 && equals + 1 < text.size();
  for (tvx::URL& url : urls) {
    // Only hosts of the ad server's own domains get the signals.
    if (haveSignals && TVXIsTavrixAdURL(url)) {
      // If the parameter cannot be added, the URL stays as it is and is still pinged.
      if (auto withSignals = TVXURLByAddingQueryParameters(
              url, tvx::Dictionary{{text.substr(0, equals), tvx::Value(text.substr(equals + 1))}}))
        url = std::move(*withSignals);
    }
    TVXPingURLUsingBackgroundTask(url, context);
  }
}
