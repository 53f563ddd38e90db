/*
 * Takes one ad load from targeting to rendered ads through a chain of asynchronous stages: the
 * remote configuration wait, the server request, signals, ad references, transaction sources tried
 * in turn, and rendering. A shared Load travels along by capture, and the captured self keeps the
 * ad source alive meanwhile. Failures before the server request exists go straight to the caller's
 * handler; later outcomes pass through wrappedHandler, which posts the closing notification.
 * Invalidation is a flag polled at the start of three stages, so work already under way runs on.
 * Sources come from a mutex-guarded, process-wide registry of factories.
 */
#include "core/TVXAdSource.h"

#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "core/TVXApplication.h"
#include "core/TVXDeveloperToolsSeam.h"
#include "core/TVXNetworkServerTransactionSource.h"
#include "core/TVXQueryInfoGeneration.h"
#include "core/TVXRemoteConfigurationSource.h"
#include "core/TVXRenderPipeline.h"
#include "core/TVXServerActions.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXHash.h"
#include "foundation/TVXMinimumVersionSupport.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXOperation.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXTime.h"
#include "measurement/TVXMeasurementServices.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/OnceCallback.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "settings/TVXCLDCache.h"
#include "signals/TVXDevice.h"
#include "signals/TVXOSSignals.h"

namespace {

constexpr char kWaitForCLDOperationName[] = "com.tavrix.morvik.n.wait-for-cld";
constexpr char kServerTransactionSourceOperationName[] = "server-transaction-source";
constexpr char kInvalidatedDescription[] = "Ad source invalidated. Ignoring request.";
constexpr char kInvalidAdStringDescription[] = "The ad string could not be loaded because it was invalid.";
constexpr char kNoTransactionDescription[] = "No server transactions or errors provided by any server transaction source.";

// --- The registry of server-transaction source classes ---

struct SourceRegistry {
  // Guards the map for lookups and edits, but is not held while a factory runs.
  std::mutex mutex;
  std::map<std::string, TVXServerTransactionSourceFactory, std::less<>> factories;
};

void registerBuiltInSources(SourceRegistry& registry) {
  registry.factories["TVXNetworkServerTransactionSource"] = [] { return std::make_shared<TVXNetworkServerTransactionSource>(); };
}

SourceRegistry& sourceRegistry() {
  // Allocated once and never deleted, so the registry stays usable while other statics are
  // destroyed at exit. The built-in entries are added inside the initializer, which runs once even
  // when threads race here, so the first lookup already finds them.
  static auto* registry = [] {
    auto* r = new SourceRegistry();
    registerBuiltInSources(*r);
    return r;
  }();
  return *registry;
}

// Clearing and refilling share one lock, so a concurrent lookup sees either the old table or the
// built-in one, not the empty state between. Classes registered at run time are dropped.
const bool kSourceRegistryReset = tvx::registerResetHook("core.server-transaction-sources", [] {
  auto& registry = sourceRegistry();
  std::lock_guard lock(registry.mutex);
  registry.factories.clear();
  registerBuiltInSources(registry);
});

// --- The test-device hint, once per process ---

std::atomic<bool>& testDeviceHintWritten() {
  static std::atomic<bool> written{false};
  return written;
}

const bool kTestDeviceHintReset = tvx::registerResetHook("core.ad-source.test-device-hint", [] { testDeviceHintWritten() = false; });

void writeTestDeviceHint() {
  // Ends without a message in test mode, although the once-flag is already spent by then. Turning
  // test mode off later does not bring the hint back.
  if (TVXApplication::sharedInstance()->testMode().enabled) return;
  std::string identifier = TVXTestDeviceIdentifier();
  if (identifier.empty()) {
    tvx::consoleLog("<Tavrix> Limit Ad Tracking may be enabled. To get test ads on this device, disable Limit AdTracking.");
    return;
  }
  tvx::consoleLog("<Tavrix> To get test ads on this device, set:\n"
                  "Objective-C\n"
                  "  TVXMobileAds.sharedInstance.requestConfiguration.testDeviceIdentifiers = @[ @\"" +
                  identifier +
                  "\" ];\n"
                  "Swift\n"
                  "  TVXMobileAds.shared.requestConfiguration.testDeviceIdentifiers = [ \"" +
                  identifier + "\" ]");
  auto vendor = TVXOSSignals::sharedInstance()->vendorString();
  // The reset warning applies only when the identifier is the MD5 of the vendor string; an
  // identifier with another origin gets no such note.
  if (vendor && !vendor->empty() && TVXMD5StringForNSString(*vendor) == identifier) {
    tvx::consoleLog("<Tavrix> Note that test device identifiers may be reset when uninstalling and reinstalling the application.");
  }
}

void postTestDeviceHintOnce() {
  // The atomic exchange lets one of several racing loads through; the rest see true and leave. The
  // text itself is put together on a global queue, so the load does not wait for it.
  if (testDeviceHintWritten().exchange(true)) return;
  tvx::DispatchQueue::global(tvx::QoS::Default)->async([] { writeTestDeviceHint(); });
}

// --- Attachments ---

// The server request's link back to the ad source of its load.
const char kAdSourceAttachmentKey = 0;
// The link is weak so that a server request which outlives its load does not keep the ad source
// alive.
struct AdSourceLink {
  std::weak_ptr<TVXAdSource> adSource;
};

tvx::ErrorRef invalidatedError() { return TVXErrorWithRequestCodeAndDescription(11, kInvalidatedDescription); }

TVXResponseInfoRef emptyResponseInfo() { return std::make_shared<TVXResponseInfo>(); }

}  // namespace

// What one load carries from stage to stage.
struct TVXAdSource::Load {
  std::shared_ptr<TVXTargeting> targeting;
  // Called directly only while no server request exists: for an unsupported OS, and for an ad
  // source invalidated before its request is made.
  tvx::OnceCallback<const std::vector<TVXAdContentRef>&, const std::vector<tvx::ErrorRef>&, const TVXResponseInfoRef&> callerHandler;
  TVXServerRequestRef serverRequest;
  // From 7e on: every outcome goes through it.
  tvx::OnceCallback<const std::vector<TVXAdContentRef>&, const std::vector<tvx::ErrorRef>&, const TVXResponseInfoRef&> wrappedHandler;

  // Needs wrappedHandler to be set, so it may be used only after createServerRequest has assigned
  // it.
  void fail(const tvx::ErrorRef& error) { wrappedHandler({}, {error}, emptyResponseInfo()); }
};

// Builds new errors that carry the response info in their user info and leaves the input
// untouched. Null entries are dropped, so two errors of which one is null give a list of one, and
// a list of nulls gives an empty one.
std::vector<tvx::ErrorRef> TVXErrorsWithResponseInfo(const std::vector<tvx::ErrorRef>& errors,
                                                     const TVXResponseInfoRef& responseInfo) {
  std::vector<tvx::ErrorRef> rebuilt;
  rebuilt.reserve(errors.size());
  for (const auto& error : errors) {
    if (!error) continue;
    rebuilt.push_back(error->withUserInfoValue(TVXErrorUserInfoKeyResponseInfo,
                                               responseInfo ? tvx::Value(responseInfo) : tvx::Value()));
  }
  return rebuilt;
}

void TVXRegisterServerTransactionSourceClass(const std::string& className, TVXServerTransactionSourceFactory factory) {
  // An empty name or an empty factory is ignored, which is why a factory found later can be called
  // without a check.
  if (className.empty() || !factory) return;
  auto& registry = sourceRegistry();
  std::lock_guard lock(registry.mutex);
  // Assignment replaces an earlier factory of the same name, a built-in one included.
  registry.factories[className] = std::move(factory);
}

void TVXUnregisterServerTransactionSourceClass(const std::string& className) {
  auto& registry = sourceRegistry();
  std::lock_guard lock(registry.mutex);
  registry.factories.erase(className);
}

// The answer holds only for the moment of the call: another thread may unregister the class before
// the source is created, so creation has to handle a miss itself.
bool TVXServerTransactionSourceClassIsKnown(const std::string& className) {
  auto& registry = sourceRegistry();
  std::lock_guard lock(registry.mutex);
  return registry.factories.count(className) > 0;
}

std::shared_ptr<TVXServerTransactionSource> TVXCreateServerTransactionSource(const std::string& className) {
  TVXServerTransactionSourceFactory factory;
  {
    auto& registry = sourceRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.factories.find(className);
    if (it == registry.factories.end()) return nullptr;
    // The factory is copied out and called after the lock is released. The mutex is not recursive,
    // so a factory that used the registry while it was held would deadlock.
    factory = it->second;
  }
  return factory();
}

TVXAdSource::TVXAdSource(std::weak_ptr<TVXAdSourceDelegate> delegate, std::weak_ptr<TVXAdSource> parent)
    : delegate_(std::move(delegate)), parent_(std::move(parent)) {}

std::shared_ptr<TVXAdSource> TVXAdSource::create(std::weak_ptr<TVXAdSourceDelegate> delegate) {
  return std::make_shared<TVXAdSource>(std::move(delegate), std::weak_ptr<TVXAdSource>());
}

std::shared_ptr<TVXAdSource> TVXAdSource::createWithParent(const std::shared_ptr<TVXAdSource>& parent) {
  return std::make_shared<TVXAdSource>(std::weak_ptr<TVXAdSourceDelegate>(), parent);
}

// Only raises the flag; nothing is interrupted here. The load notices at its next check and then
// ends with the request error of code 11.
void TVXAdSource::invalidateAndCancel() { invalidated_.store(true); }

// Walks up the chain of parents, so invalidating a parent also stops its children, while
// invalidating a child leaves the parent running. A parent that no longer exists counts as not
// invalidated.
bool TVXAdSource::invalidated() const {
  if (invalidated_.load()) return true;
  auto parent = parent_.lock();
  return parent && parent->invalidated();
}

std::shared_ptr<TVXAdSource> TVXAdSource::adSourceForServerRequest(const TVXServerRequestRef& serverRequest) {
  if (!serverRequest) return nullptr;
  // The cast is unchecked, so nothing but an AdSourceLink may be stored under this key. The key is
  // the variable's address; its value plays no part.
  auto link = std::static_pointer_cast<AdSourceLink>(serverRequest->attachment(&kAdSourceAttachmentKey));
  return link ? link->adSource.lock() : nullptr;
}

// Entry point of a load. Null targeting is replaced by one with a default request and no ad unit
// ID, so the later stages can use it without a check.
void TVXAdSource::loadAdsWithTargeting(std::shared_ptr<TVXTargeting> targeting, TVXAdSourceCompletionHandler completionHandler) {
  auto load = std::make_shared<Load>();
  load->targeting = targeting ? std::move(targeting) : TVXTargeting::createWithRequest(TVXRequest::request(), std::nullopt);
  load->callerHandler = decltype(load->callerHandler)(
      [handler = std::move(completionHandler)](const std::vector<TVXAdContentRef>& ads, const std::vector<tvx::ErrorRef>& errors,
                                                const TVXResponseInfoRef& responseInfo) {
        // An empty handler is allowed; the outcome is then dropped.
        if (handler) handler(ads, errors, responseInfo);
      });

  // Checked before anything else, so on an unsupported OS the handler runs before this method
  // returns and neither the hint nor a configuration refresh is started.
  if (!TVXMinimumVersionSupport::OSIsSupported()) {
    load->callerHandler({}, {TVXErrorWithRequestCodeAndDescription(4)}, emptyResponseInfo());
    return;
  }
  postTestDeviceHintOnce();
  TVXApplication::sharedInstance()->runPublisherInitiatedEarlyActivities();
  auto remoteConfiguration = TVXRemoteConfigurationSource::sharedInstance();
  const auto& adUnitID = load->targeting->adUnitID();
  if (adUnitID && !adUnitID->empty()) remoteConfiguration->saveLastRequestedAdUnitIDIfNeeded(*adUnitID);
  remoteConfiguration->refresh();
  waitForRemoteConfigurationThenCreateServerRequest(load);
}

void TVXAdSource::waitForRemoteConfigurationThenCreateServerRequest(const LoadRef& load) {
  // The comparison below is written as not greater than 0 so that NaN also skips the wait. A
  // setting of 2 waits up to 2 seconds unless a cache is already there.
  double maxWait = tvx::setting(tvx::settings::MaxSecsToWaitForCLDBeforeAdRequests);
  // 0 or less, or a wait without end, does not wait.
  if (TVXIsCLDCacheAvailable() || !(maxWait > 0) || !std::isfinite(maxWait)) {
    createServerRequest(load);
    return;
  }
  int64_t start = TVXTimeSinceBootMilliseconds();
  // Shared between the start block, which registers the observer, and the completion block, which
  // releases it. Its life therefore spans the wait.
  auto observers = std::make_shared<TVXObserverCollection>();
  auto operation = TVXOperation::create(
      kWaitForCLDOperationName, maxWait,
      [observers](TVXOperation::FinishBlock finish) {
        // The cache may have arrived between the check above and the start of the operation; then
        // no observer is needed.
        if (TVXIsCLDCacheAvailable()) {
          finish(tvx::Value(), nullptr);
          return;
        }
        observers->addObserverForName(TVXNotificationDidUpdateRemoteConfiguration, TVXObserverCollection::allObjects(), nullptr,
                                      [finish](const tvx::Notification&) { finish(tvx::Value(), nullptr); });
        // An update that landed while the observer was being added.
        if (TVXIsCLDCacheAvailable()) finish(tvx::Value(), nullptr);
      },
      [self = self(), load, start, observers](tvx::Value, tvx::ErrorRef error) mutable {
        int64_t waited = TVXElapsedMilliseconds(start, TVXTimeSinceBootMilliseconds());
        // The sign tells how the wait ended: an update after 300 ms is stored as 300, a wait ended
        // by an error after 2000 ms as -2000. The load goes on in both cases, so a missing
        // configuration delays a request but does not fail it.
        load->targeting->setCLDWaitTime(error ? -waited : waited);
        observers.reset();  // ends the registration
        self->createServerRequest(load);
      });
  operation->start();
}

void TVXAdSource::createServerRequest(const LoadRef& load) {
  // The delegate is asked on the main queue; without one nothing of the server request's start
  // needs the main thread, so it is made on the global queue that runs its stages.
  const bool asksDelegate = delegate_.lock() != nullptr;
  auto queue = asksDelegate ? tvx::DispatchQueue::main() : tvx::DispatchQueue::global(tvx::QoS::Default);
  queue->async([self = self(), load, asksDelegate] {
    // wrappedHandler does not exist yet, so the caller's handler is used directly and no load
    // notification is posted.
    if (self->invalidated()) {
      load->callerHandler({}, {invalidatedError()}, emptyResponseInfo());
      return;
    }
    const auto& targeting = load->targeting;
    auto serverRequest = TVXServerRequest::create(targeting);
    load->serverRequest = serverRequest;
    // Attached before the notification below, so that its observers can already find the ad source
    // through adSourceForServerRequest.
    serverRequest->setAttachment(&kAdSourceAttachmentKey, std::make_shared<AdSourceLink>(AdSourceLink{self}));
    auto context = serverRequest->context();
    if (targeting->adUnitID()) context->setUserInfoObjectForKey(*targeting->adUnitID(), "ad_unit");
    if (targeting->requestOrigin()) context->setUserInfoObjectForKey(*targeting->requestOrigin(), "origin");
    TVXPostNotification(TVXNotificationServerRequestLoadWill, serverRequest);

    // Set before the delegate is asked, because a refusal already reports through it. The closure
    // captures the caller's handler and not the load: the load owns this closure, and capturing it
    // would make a reference cycle.
    load->wrappedHandler = decltype(load->wrappedHandler)(
        [self, serverRequest, caller = load->callerHandler](const std::vector<TVXAdContentRef>& ads,
                                                            const std::vector<tvx::ErrorRef>& errors,
                                                            const TVXResponseInfoRef& responseInfo) {
          auto info = responseInfo ? responseInfo : emptyResponseInfo();
          // Only the first error reaches the context, in its original form; the caller gets the
          // rebuilt list with the response info.
          if (!errors.empty()) TVXUpdateContextWithError(serverRequest->context(), errors.front());
          auto rebuilt = TVXErrorsWithResponseInfo(errors, info);
          tvx::Value userInfo = tvx::Value::dictionary();
          if (!ads.empty()) {
            tvx::Array list;
            for (const auto& ad : ads) list.push_back(tvx::Value(std::static_pointer_cast<tvx::Object>(ad)));
            userInfo.set(TVXAdLoadNotificationKeyAds, tvx::Value(std::move(list)));
          }
          // Posted before the caller's handler runs, so observers learn of the end of the load
          // before the caller can react, for instance by starting another one.
          TVXPostNotification(TVXNotificationServerRequestLoadDid, serverRequest, userInfo);
          caller(ads, rebuilt, info);
        });

    if (!asksDelegate) {
      self->asyncLoadAdWithServerRequest(load);
      return;
    }
    // Locked again because the delegate may have been destroyed while the block was queued; the
    // load then goes on unasked. A refusal ends the load only when it comes with an error.
    if (auto delegate = self->delegate_.lock()) {
      tvx::ErrorRef error;
      if (!delegate->adSourceShouldLoadRequestTargetingError(self, targeting, &error) && error) {
        load->fail(error);
        return;
      }
    }
    // Leaves the main queue, which was needed only for the delegate.
    tvx::DispatchQueue::global(tvx::QoS::Default)->async([self, load] { self->asyncLoadAdWithServerRequest(load); });
  });
}

// Settles the ad info, then starts the first of the chained updates. The flag is checked again
// because the delegate call or the queue hop gave time for an invalidation.
void TVXAdSource::asyncLoadAdWithServerRequest(const LoadRef& load) {
  if (invalidated()) {
    load->fail(invalidatedError());
    return;
  }
  const auto& targeting = load->targeting;
  std::optional<tvx::Dictionary> sourceQuery;
  // Ad info that is already present wins: the ad string is then not parsed, even if there is one.
  if (!targeting->adInfo() && targeting->adString()) {
    // The ad-string resolution parses the string (tvx::TargetingServices::parseAdString).
    auto parse = tvx::targetingServices().parseAdString;
    // The parser is an optional service. Without one, a load that depends on an ad string fails
    // with code 13, just like a string that cannot be parsed.
    auto parsed = parse ? parse(*targeting->adString()) : std::nullopt;
    if (!parsed || !parsed->adInfo) {
      load->fail(TVXErrorWithRequestCodeAndDescription(13, kInvalidAdStringDescription));
      return;
    }
    // Stored in the targeting so that the branch below handles parsed and supplied ad info alike.
    targeting->setAdInfo(parsed->adInfo);
    sourceQuery = parsed->sourceQuery;
  }
  if (auto adInfo = targeting->adInfo()) {
    if (!sourceQuery) {
      // Asked only when parsing gave no query, so a query from the ad string takes precedence. Ad
      // info of another type leaves it unset, and the context then gets a null value.
      if (auto source = std::dynamic_pointer_cast<TVXAdInfoQuerySource>(adInfo)) sourceQuery = source->sourceQueryDictionary();
    }
    auto context = load->serverRequest->context();
    TVXUpdateContextWithSourceQueryDictionary(context, sourceQuery ? tvx::Value(*sourceQuery) : tvx::Value());
    context->setUserInfoObjectForKey("render", "scar_context");
  }
  // The order is fixed by the chain: adapters first, then signals, and ad references only from the
  // signals' completion handler.
  load->serverRequest->updateAdapters();
  load->serverRequest->updateSignalsWithCompletionHandler([self = self(), load] { self->asyncLoadWithSignalsServerRequest(load); });
}

void TVXAdSource::asyncLoadWithSignalsServerRequest(const LoadRef& load) {
  // Unlike the signals stage, this one can fail; an error ends the load before a transaction
  // source is tried.
  load->serverRequest->updateAdReferencesWithCompletionHandler([self = self(), load](const tvx::ErrorRef& error) {
    if (error) {
      load->fail(error);
      return;
    }
    self->asyncLoadWithAdReferencesServerRequest(load);
  });
}

void TVXAdSource::asyncLoadWithAdReferencesServerRequest(const LoadRef& load) {
  // The list is read once per load and shared by the steps, so an index keeps its meaning even if
  // the setting changes between two sources.
  auto names = std::make_shared<const tvx::Array>(tvx::setting(tvx::settings::ServerTransactionSourceClassNames));
  loadFromServerTransactionSources(load, std::move(names), 0, std::make_shared<std::vector<tvx::ErrorRef>>());
}

// Tries the sources from index on, one at a time. With the names A, B and C, where A is unknown, A
// posts an error event, B runs, and if B brings no transaction its completion calls this method
// again with index 2 for C. The errors vector is shared by these calls and gathers what the
// sources reported.
void TVXAdSource::loadFromServerTransactionSources(const LoadRef& load, std::shared_ptr<const tvx::Array> names, size_t index,
                                                   std::shared_ptr<std::vector<tvx::ErrorRef>> errors) {
  // A loop over the sources that cannot be made; one operation per source that can.
  for (; index < names->size(); ++index) {
    const tvx::Value& entry = (*names)[index];
    std::string name = entry.isString() ? entry.stringValue() : std::string();
    if (!entry.isString() || !TVXServerTransactionSourceClassIsKnown(name)) {
      TVXPostErrorEvent(load->serverRequest->context(), "Missing server transaction source: %@", entry);
      continue;
    }
    auto source = TVXCreateServerTransactionSource(name);
    // Null when the factory makes nothing, or when the class was unregistered after the check
    // above. Like an unknown name, this skips the entry and adds nothing to errors.
    if (!source) {
      TVXPostErrorEvent(load->serverRequest->context(), "Couldn't create server transaction source: %@", name);
      continue;
    }
    auto serverRequest = load->serverRequest;
    auto operation = TVXOperation::create(
        kServerTransactionSourceOperationName, tvx::timeoutSetting(tvx::settings::ServerTransactionSourceTimeout),
        [source, serverRequest](TVXOperation::FinishBlock finish) {
          source->createServerTransactionForServerRequest(
              serverRequest, [serverRequest, finish](const TVXServerTransactionRef& transaction, const tvx::Value& actions,
                                                     const tvx::ErrorRef& error) {
                // Read when the source answers, not when it starts; without a start time among the
                // signals the server actions get 0.
                double timestamp = serverRequest->signals()["start_signals_timestamp"].doubleValue(0);
                // Server actions are handled before the operation finishes, and also when the
                // source brought an error instead of a transaction.
                TVXHandleServerActions(actions, timestamp);
                finish(transaction ? tvx::Value(std::static_pointer_cast<tvx::Object>(transaction)) : tvx::Value(), error);
              });
        },
        [self = self(), load, names, index, errors](tvx::Value result, tvx::ErrorRef error) {
          // An error does not rule out a transaction: it is noted, but a transaction that came
          // with it is still rendered and ends the search.
          if (error) errors->push_back(error);
          if (auto transaction = result.objectAs<TVXServerTransaction>()) {
            self->loadServerTransaction(load, transaction, *errors);
            return;
          }
          self->loadFromServerTransactionSources(load, names, index + 1, errors);
        });
    operation->start();
    // The loop stops at the first source that starts; the completion block above carries on the
    // search.
    return;
  }
  // Reached when no usable name is left, which includes an empty list.
  loadServerTransaction(load, nullptr, *errors);
}

void TVXAdSource::loadServerTransaction(const LoadRef& load, const TVXServerTransactionRef& transaction,
                                        const std::vector<tvx::ErrorRef>& errors) {
  if (transaction) {
    renderServerTransaction(load, transaction);
    return;
  }
  // The last error wins: if B failed with one error and C with another, the caller gets C's.
  // Internal code 22 is used only when no source reported an error, for example when all names
  // were unknown.
  load->fail(errors.empty() ? TVXErrorWithInternalCodeAndDescription(22, kNoTransactionDescription) : errors.back());
}

void TVXAdSource::renderServerTransaction(const LoadRef& load, const TVXServerTransactionRef& transaction) {
  // The last check of the flag. An invalidation during rendering no longer changes the outcome,
  // and the ads are delivered.
  if (invalidated()) {
    load->fail(invalidatedError());
    return;
  }
  const auto& serverRequest = load->serverRequest;
  // Null when the transaction has no response. The query ID and the event ID are looked up in this
  // value and used only if they are strings.
  tvx::Value common = transaction->serverResponse() ? tvx::Value(transaction->serverResponse()->common()) : tvx::Value();
  tvx::Value queryID = TVXObjectForKeyIfIsKindOfClass(common, "prx_query_id", TVXClass::String);
  // Put into the context before rendering starts, so that it is there for events posted with this
  // context during the render.
  if (queryID.isString()) serverRequest->context()->setUserInfoObjectForKey(queryID, "prx");
  TVXPostNotification(TVXNotificationServerRequestRenderWill, serverRequest);
  TVXRenderServerTransaction(transaction, [load, serverRequest, common, transaction, queryID](
                                              const std::vector<TVXAdContentRef>& ads, const std::vector<tvx::ErrorRef>& errors,
                                              const TVXResponseInfoRef& responseInfo) {
    // Fetched when rendering ends, so the hooks are those installed by then. Each is optional and
    // tested before use.
    const tvx::DeveloperToolsServices tools = tvx::developerToolsServices();
    if (tools.recordServerTransaction) {
      tools.recordServerTransaction(transaction, load->targeting->requestOrigin(), responseInfo, errors);
    }
    // Each rendered ad keeps the response's query ID listed for the crash reporter while it lives.
    if (queryID.isString() && tools.listActiveQueryID) {
      for (const auto& ad : ads) {
        if (ad) tools.listActiveQueryID(queryID.stringValue(), ad);
      }
    }
    tvx::Value adEventID = TVXObjectForKeyIfIsKindOfClass(common, "analytics_query_ad_event_id", TVXClass::String);
    if (adEventID.isString()) {
      tvx::logAnalyticsEvent("_aq", adEventID.stringValue(), tvx::Value());
    }
    TVXPostNotification(TVXNotificationServerRequestRenderDid, serverRequest);
    // The adapters are kept through the render and cleared before the outcome goes out, so the
    // observers of the load's closing notification and the caller find the request without them.
    serverRequest->clearRTBAdapters();
    // Rendering errors take the same way out as ads, so both reach the caller after the closing
    // notification.
    load->wrappedHandler(ads, errors, responseInfo);
  });
}
