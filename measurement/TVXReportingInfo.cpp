/*
 * Adds view, click and native ad signals to ad URLs and can ping the results. Each public call
 * packs its URLs and handler into an Update for runUpdate, which moves to the main queue, checks
 * the view and, when asset views were given, asks the installed handler for the native signal.
 * finishUpdate then builds the URLs and answers. An update succeeds or fails as a whole: the first
 * failure answers with an error and no URLs. The native signal handler is process-wide state under
 * gHandlerMutex.
 */
#include "TavrixMobileAds/TVXReportingInfo.h"

#include <mutex>

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXPinger.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLUtilities.h"
#include "interaction_signals/InteractionSignals.h"
#include "interaction_signals/TVXGestureRecognizer.h"
#include "measurement/TVXMeasurementServices.h"
#include "measurement/TVXReportingInfoNativeSignal.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/OnceCallback.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"
#include "signals/TVXGestureSignals.h"
#include "foundation/TVXSeamRegistry.h"

namespace {

constexpr char kUpdateImpressionURLs[] = "-[TVXReportingInfo updateImpressionURLs:completionHandler:]";
constexpr char kUpdateClickURLs[] = "-[TVXReportingInfo updateClickURLs:completionHandler:]";
constexpr char kUpdateClickURL[] = "-[TVXReportingInfo updateClickURL:completionHandler:]";

std::mutex gHandlerMutex;
TVXReportingInfoNativeSignalHandler& nativeSignalHandler() {
  // Built on first use and never destroyed, so it can be reached from static initializers in other
  // files and during exit.
  static auto* handler = new TVXReportingInfoNativeSignalHandler();
  return *handler;
}
// The handler the native-ads module installed at load.
TVXReportingInfoNativeSignalHandler& loadedNativeSignalHandler() {
  static auto* handler = new TVXReportingInfoNativeSignalHandler();
  return *handler;
}
// Each test starts with the handler installed at load.
const bool kResetRegistered = tvx::registerResetHook("measurement.reporting_info", [] {
  std::lock_guard lock(gHandlerMutex);
  nativeSignalHandler() = loadedNativeSignalHandler();
});

// Returns a copy so that the handler is called with the lock released; a handler that called a
// setter while the lock was held would deadlock.
TVXReportingInfoNativeSignalHandler installedHandler() {
  std::lock_guard lock(gHandlerMutex);
  return nativeSignalHandler();
}

void console(const std::string& message) { tvx::consoleLog("<Tavrix> " + message); }

// finishUpdate asks this before it checks that the URL parsed, so url may be nullopt here.
bool hasSignalParameter(const std::optional<tvx::URL>& url) { return TVXURLParameterValuesForKey(url, "ms").has_value(); }

// "ms=<payload>" split at its "="; nil unless both sides hold text.
std::optional<std::pair<std::string, std::string>> splitSignal(const std::string& text) {
  // The split is at the first "=", so "ms=a=b" gives "ms" and "a=b". For "ms=", equals is 2 and
  // the size is 3, so the empty payload is rejected.
  size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0 || equals + 1 >= text.size()) return std::nullopt;
  return std::make_pair(text.substr(0, equals), text.substr(equals + 1));
}

void startSignalsModule() {
  // finishUpdate calls this on each update; the check skips the start call once ggi_started
  // reports true.
  if (!ggi_started()) tvx_gcig(TVXSDKVersionString, tvx::Value(tvx::setting(tvx::settings::CorvaneFlags)));
}

}  // namespace

void TVXSetReportingInfoNativeSignalHandler(TVXReportingInfoNativeSignalHandler handler) {
  (void)kResetRegistered;
  std::lock_guard lock(gHandlerMutex);
  nativeSignalHandler() = std::move(handler);
}

void TVXInstallReportingInfoNativeSignalHandler(TVXReportingInfoNativeSignalHandler handler) {
  (void)kResetRegistered;
  std::lock_guard lock(gHandlerMutex);
  // Both slots are set: the loaded one is what a reset goes back to, the other is what updates use
  // now. The copy must come before the move, or the loaded slot would receive a moved-from
  // handler.
  loadedNativeSignalHandler() = handler;
  nativeSignalHandler() = std::move(handler);
}

std::optional<std::string> TVXReportingInfoURLWithSignals(const std::string& url, const std::string& ms,
                                                          const std::optional<std::string>& nas) {
  auto signal = splitSignal(ms);
  if (!signal) return std::nullopt;
  // The parameter name is taken from the signal text itself. "ms=abc" with a native signal "n1"
  // adds ms=abc and nas=n1.
  tvx::Dictionary additions{{signal->first, signal->second}};
  if (nas) additions["nas"] = *nas;
  auto result = TVXURLByAddingQueryParameters(TVXURLFromString(url), additions);
  if (!result) return std::nullopt;
  return result->absoluteString();
}

// One request on its way through several main-queue turns. It is shared by pointer among the
// queued closures, and each path through runUpdate and finishUpdate ends in either fail or a
// successful answer. The event selects the signal to make and the wording of the general failure.
struct TVXReportingInfo::Update {
  TVXReportingInfoEvent event;
  std::vector<std::string> urls;
  tvx::OnceCallback<const std::optional<std::vector<std::string>>&, const tvx::ErrorRef&> handler;
  const char* failure() const {
    return event == TVXReportingInfoEvent::Impression ? "Could not update impression URLs." : "Could not update click URL.";
  }
  // Completes in a later turn of the main queue.
  void fail(const std::string& description) const {
    // The queued block takes its own copy of the handler, so it does not need the Update to stay
    // alive.
    auto done = handler;
    tvx::DispatchQueue::main()->async(
        [done, description] { done(std::nullopt, TVXErrorWithInternalCodeAndDescription(22, description)); });
  }
};

std::shared_ptr<TVXReportingInfo> TVXReportingInfo::create(const tvx::ViewRef& view,
                                                           const std::optional<std::map<std::string, tvx::ViewRef>>& assetViews) {
  TVX_CHECK_MAIN_THREAD();
  return std::make_shared<TVXReportingInfo>(view, assetViews);
}

// The view is held weakly, so hasView_ records whether one was given. Without it, an object made
// with no view, which is allowed, would look the same as one whose view has gone, which must fail.
TVXReportingInfo::TVXReportingInfo(const tvx::ViewRef& view, const std::optional<std::map<std::string, tvx::ViewRef>>& assetViews)
    : view_(view), hasView_(view != nullptr) {
  if (view) view->addGestureRecognizer(tvx::adoptMainThreadObject(new TVXGestureRecognizer()));
  if (assetViews) {
    // Warm the native-ads script for the first update.
    tvx::asyncNativeAdContext([](const TVXJSContextInterfaceRef&, const tvx::ErrorRef&) {});
    // Engaged even when the given map is empty, so runUpdate then still asks for a native signal
    // and fails without one.
    assets_.emplace();
    for (const auto& [name, assetView] : *assetViews) (*assets_)[name] = assetView;
  }
}

void TVXReportingInfo::updateImpressionURLs(const std::vector<std::string>& urls, URLsCompletionHandler completionHandler) {
  TVXLogPublicAPIUsage(kUpdateImpressionURLs, TVXEventContext::rootContext());
  // With no handler there is nobody to answer, so the call ends here with a console message and no
  // update is started.
  if (!completionHandler) {
    console(std::string("Must provide a nonnull completion handler to ") + kUpdateImpressionURLs + ".");
    return;
  }
  runUpdate(std::make_shared<Update>(Update{TVXReportingInfoEvent::Impression, urls, std::move(completionHandler)}));
}

void TVXReportingInfo::updateClickURLs(const std::vector<std::string>& urls, URLsCompletionHandler completionHandler) {
  TVXLogPublicAPIUsage(kUpdateClickURLs, TVXEventContext::rootContext());
  if (!completionHandler) {
    console(std::string("Must provide a nonnull completion handler to ") + kUpdateClickURLs + ".");
    return;
  }
  runUpdate(std::make_shared<Update>(Update{TVXReportingInfoEvent::Click, urls, std::move(completionHandler)}));
}

void TVXReportingInfo::updateClickURL(const std::string& url, URLCompletionHandler completionHandler) {
  TVXLogPublicAPIUsage(kUpdateClickURL, TVXEventContext::rootContext());
  if (!completionHandler) {
    console(std::string("Must provide a nonnull completion handler to ") + kUpdateClickURL + ".");
    return;
  }
  runUpdate(std::make_shared<Update>(Update{
      TVXReportingInfoEvent::Click,
      {url},
      URLsCompletionHandler([completionHandler](const std::optional<std::vector<std::string>>& urls, const tvx::ErrorRef& error) {
        // The single URL travels as a list of one, so the answer is the front of the list, or
        // nullopt when the update failed.
        completionHandler(urls && !urls->empty() ? std::optional<std::string>(urls->front()) : std::nullopt, error);
      })}));
}

void TVXReportingInfo::recordImpressionWithURLs(const std::vector<std::string>& urls) {
  // URLs that come back unchanged, such as those of other hosts, are pinged too. If the update
  // fails, none are.
  updateImpressionURLs(urls, [](const std::optional<std::vector<std::string>>& updated, const tvx::ErrorRef& error) {
    if (error || !updated) {
      console("An error occurred while recording an impression: " + (error ? error->localizedDescription() : std::string()) + ".");
      return;
    }
    for (const auto& url : *updated) TVXPingURLUsingBackgroundTask(TVXURLFromString(url), TVXEventContext::rootContext());
  });
}

void TVXReportingInfo::recordClickWithURLs(const std::vector<std::string>& urls) {
  updateClickURLs(urls, [](const std::optional<std::vector<std::string>>& updated, const tvx::ErrorRef& error) {
    if (error || !updated) {
      console("An error occurred while recording a click: " + (error ? error->localizedDescription() : std::string()) + ".");
      return;
    }
    for (const auto& url : *updated) TVXPingURLUsingBackgroundTask(TVXURLFromString(url), TVXEventContext::rootContext());
  });
}

// The object must be owned by a shared pointer, as create arranges, because shared_from_this
// depends on it.
void TVXReportingInfo::runUpdate(std::shared_ptr<Update> update) {
  // An update holds the object until it has answered, so that an app may ask and let go.
  auto self = std::static_pointer_cast<TVXReportingInfo>(shared_from_this());
  // Always a later turn of the main queue, also for a caller on the main thread.
  tvx::DispatchQueue::main()->async([self, update] {
    // This strong reference is captured by the closures below and keeps the view alive until the
    // native signal handler has been called.
    tvx::ViewRef view = self->view_.lock();
    if (self->hasView_ && !view) {
      update->fail(std::string("View was deallocated. ") + update->failure());
      return;
    }
    if (!self->assets_) {
      self->finishUpdate(update, std::nullopt);
      return;
    }
    TVXReportingInfoAssetViews assetViews;
    for (const auto& [name, assetView] : *self->assets_) {
      // Asset views that have gone are left out without failing the update; the live ones are held
      // strongly from here on.
      if (auto live = assetView.lock()) assetViews.emplace_back(live, name);
    }
    tvx::asyncNativeAdContext(
        [self, update, view, assetViews](const TVXJSContextInterfaceRef& context, const tvx::ErrorRef&) {
          // Looked up only once the context request has answered, so a handler replaced in the
          // meantime is the one used.
          auto handler = installedHandler();
          if (!context || !handler) {
            update->fail(update->failure());
            return;
          }
          // The handler is called on the main queue, whichever thread delivered the context.
          tvx::DispatchQueue::main()->async([self, update, view, assetViews, context, handler] {
            tvx::OnceCallback<const std::optional<std::string>&, const tvx::ErrorRef&> answered(
                [self, update](const std::optional<std::string>& nas, const tvx::ErrorRef& error) {
                  // The answer may arrive on any thread, while finishUpdate insists on the main
                  // one.
                  tvx::DispatchQueue::main()->async([self, update, nas, error] {
                    // An empty signal counts as a failure; the URLs are not returned without their
                    // "nas".
                    if (error || !nas || nas->empty()) {
                      update->fail(update->failure());
                      return;
                    }
                    self->finishUpdate(update, nas);
                  });
                });
            handler(context, update->event, view, assetViews,
                    [answered](const std::optional<std::string>& nas, const tvx::ErrorRef& error) { answered(nas, error); });
          });
        });
  });
}

// Builds the answer with one entry per input URL, in the same order. URLs that need no signal pass
// through as they came, and any failure drops the entries built so far.
void TVXReportingInfo::finishUpdate(const std::shared_ptr<Update>& update, const std::optional<std::string>& nativeSignal) {
  TVX_CHECK_MAIN_THREAD();
  tvx::ViewRef view = view_.lock();
  startSignalsModule();
  // Chooses between the signal calls that take the view and those that do not.
  const bool fromView = tvx::setting(tvx::settings::GestureSignalsViewAPIsEnabled);
  const bool impression = update->event == TVXReportingInfoEvent::Impression;

  std::string viewSignal;
  // An impression needs one signal, shared by all its URLs. It is made before the loop, so even an
  // empty list fails when no usable signal can be made.
  if (impression) {
    bool made = fromView ? tvx_gmvs2(&viewSignal, view) : tvx_gmvs(&viewSignal);
    if (!made || !splitSignal(viewSignal)) {
      update->fail(update->failure());
      return;
    }
  }

  std::vector<std::string> result;
  result.reserve(update->urls.size());
  for (const auto& text : update->urls) {
    auto url = TVXURLFromString(text);
    // This test comes before the host test, so a URL of another host that carries "ms" is reported
    // as already updated.
    if (hasSignalParameter(url)) {
      console(impression ? "URL has already been updated: " + text + " in " + kUpdateImpressionURLs + "."
                         : "URL has already been updated: " + text + ".");
      result.push_back(text);
      continue;
    }
    if (!url || !TVXIsTavrixAdURL(url)) {
      console(impression ? "URL is not a Tavrix URL: " + text + " in " + kUpdateImpressionURLs + "."
                         : "URL is not a Tavrix URL: " + text + ".");
      result.push_back(text);
      continue;
    }
    std::string signal = viewSignal;
    if (!impression) {
      // A click signal is made from the URL's own "ai" value, so each URL gets its own. A missing
      // or empty "ai" fails the whole update, even if earlier URLs were fine.
      auto ai = TVXURLParameterValueForKey(url, "ai");
      if (!ai || ai->empty()) {
        update->fail("Invalid click URL: " + text);
        return;
      }
      bool made = fromView ? tvx_gmcs2(&*ai, &signal, view) : tvx_gmcs(&*ai, &signal);
      if (!made || !splitSignal(signal)) {
        update->fail("Could not update click URL: " + text);
        return;
      }
    }
    auto updated = TVXReportingInfoURLWithSignals(text, signal, nativeSignal);
    if (!updated) {
      update->fail(impression ? std::string(update->failure()) : "Could not update click URL: " + text);
      return;
    }
    result.push_back(*updated);
  }
  // An empty list is an error for clicks, while an impression update answers it with an empty
  // list.
  if (!impression && result.empty()) {
    update->fail(update->failure());
    return;
  }
  auto done = update->handler;
  // Queued rather than called directly, so success reaches the handler in a later turn, just as
  // fail does.
  tvx::DispatchQueue::main()->async([done, result = std::move(result)] { done(result, nullptr); });
}

namespace {
// Looks up the handler each time the probe runs, so it reflects later installs and removals.
const bool kSeamProbe = tvx::registerSeamProbe("reportingInfo.nativeSignalHandler", [] { return bool(installedHandler()); });
}  // namespace
