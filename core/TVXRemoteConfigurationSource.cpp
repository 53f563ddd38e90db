/*
 * Decides when the remote configuration is due, fetches it through the SDK core context, checks
 * the answer and writes it to storage and the settings cache. A request first passes the lock
 * queue, where the staleness and in-progress tests run, then moves to a global queue for the slow
 * part: load the core, gather signals, run the fetch, check the result, store it. The end of that
 * chain posts the update notification and then clears the in-progress flag back on the lock queue.
 * Several steps wait on the lock queue with sync, so the fetch chain and the public getters must
 * not run on it.
 */
#include "core/TVXRemoteConfigurationSource.h"

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "core/TVXApplication.h"
#include "core/TVXApplicationID.h"
#include "core/TVXSDKCoreContext.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXOperation.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXStartupSeams.h"
#include "foundation/TVXTime.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/ThreadChecks.h"
#include "settings/TVXCLDCache.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsValueConversion.h"
#include "signals/TVXForwardedSignalSource.h"
#include "web/TVXJSContextController.h"

namespace {

constexpr char kOperationName[] = "com.tavrix.morvik.n.update-remote-configuration";

// The cache object is allocated once and not deleted, so no static destructor can take it away
// from code still running at process exit.
tvx::ResettableCache<std::shared_ptr<TVXRemoteConfigurationSource>>& sharedCache() {
  static auto* cache = new tvx::ResettableCache<std::shared_ptr<TVXRemoteConfigurationSource>>(
      "core.remote-configuration", [] { return TVXRemoteConfigurationSource::create(); });
  return *cache;
}

std::string storedString(std::string_view key) { return TVXSQLStorage::sharedInstance()->stringForKey(key); }

// Code 21 marks text that decoded but was rejected. processRemoteConfigurationResult posts no
// error event for internal codes 19 to 21, so an error that should be reported there needs a code
// outside that range.
tvx::ErrorRef invalidConfiguration(const std::string& text) { return TVXErrorWithInternalCodeAndDescription(21, text); }

// Start-up refreshes the shared source.
const bool kStartupInstalled = [] {
  // Runs during static initialisation. The closures look the source up when they are called, so
  // installing them neither builds it nor reads any setting.
  tvx::installStartupServices([](tvx::StartupServices& services) {
    services.refreshRemoteConfiguration = [] { TVXRemoteConfigurationSource::sharedInstance()->refresh(); };
    services.refreshRemoteConfigurationFromPublisherRequest = [] {
      TVXRemoteConfigurationSource::sharedInstance()->refreshFromPublisherRequest();
    };
  });
  return true;
}();

}  // namespace

std::shared_ptr<TVXRemoteConfigurationSource> TVXRemoteConfigurationSource::sharedInstance() {
  (void)kStartupInstalled;
  return sharedCache().get();
}

// The queue is serial, so a block that tests a field and then sets it, as the in-progress check
// does, cannot interleave with another such block.
TVXRemoteConfigurationSource::TVXRemoteConfigurationSource()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.remote-configuration", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::UserInitiated)) {}

// The observer is added here and not in the constructor because it needs a weak pointer to the
// source, which exists once make_shared has returned.
std::shared_ptr<TVXRemoteConfigurationSource> TVXRemoteConfigurationSource::create() {
  auto source = std::make_shared<TVXRemoteConfigurationSource>();
  // Read once per source: changing the setting later neither adds nor removes the observer of a
  // source that already exists.
  if (TVXSettings::sharedInstance()->boolForKey(TVXSettingsKeyShouldRefreshCLDOnExpiration)) {
    source->observers_ = std::make_shared<TVXObserverCollection>();
    // The source owns the observer collection, so a strong capture in its block would form a cycle
    // and keep the source alive.
    std::weak_ptr<TVXRemoteConfigurationSource> weak = source;
    source->observers_->addObserverForName(TVXNotificationDidExpireRemoteConfigurationCache, TVXObserverCollection::allObjects(),
                                           nullptr, [weak](const tvx::Notification&) {
                                             if (auto self = weak.lock()) self->refresh();
                                           });
  }
  return source;
}

void TVXRemoteConfigurationSource::refresh() {
  std::weak_ptr<TVXRemoteConfigurationSource> weak = std::static_pointer_cast<TVXRemoteConfigurationSource>(shared_from_this());
  auto check = [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Read on every check, so a changed stale time counts from the next refresh on.
    double staleTime = TVXSettings::sharedInstance()->doubleForKey(TVXSettingsKeyRemoteConfigurationStaleTime);
    // No timestamp means that this source has stored no configuration yet, and the refresh goes
    // on. With a timestamp of 1000 and a stale time of 300, a call at 1299 returns and one at 1300
    // goes on, since 300 < 300 is false. A stale time of 0 therefore blocks nothing. Time since
    // boot keeps changes of the wall clock out of this.
    if (self->lastConfigurationRefreshTimestamp_ &&
        tvx::Clock::shared().secondsSinceBoot() - *self->lastConfigurationRefreshTimestamp_ < staleTime) {
      return;
    }
    self->refreshIfNeededWithAppIDChanged(false);
  };
  // A short step (a refresh itself runs on a global queue): in place on the lock queue, behind
  // what is queued there, so that an ad load wakes no thread for it.
  if (lockQueue_->isCurrent()) {
    // A sync from a block already on this serial queue would wait for itself, so here the check is
    // queued to run after the current block.
    lockQueue_->async(check);
  } else {
    lockQueue_->sync(check);
  }
}

void TVXRemoteConfigurationSource::refreshFromPublisherRequest() {
  std::weak_ptr<TVXRemoteConfigurationSource> weak = std::static_pointer_cast<TVXRemoteConfigurationSource>(shared_from_this());
  lockQueue_->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    // Set before the in-progress test and kept even if that test drops this request; the next
    // fetch to gather its signals then carries the mark.
    self->isConfigurationUpdatePublisherInitiated_ = true;
    std::string stored = storedString(TVXStorageKeyTavrixMobileAdsAppID);
    auto current = tvx::tavrixMobileAdsAppID();
    // True when an ID is stored and the app's current one is missing or different: stored "A" with
    // current "B" or none gives true, stored "A" with current "A" gives false, and nothing stored
    // gives false.
    self->refreshIfNeededWithAppIDChanged(!stored.empty() && (!current || *current != stored));
  });
}

void TVXRemoteConfigurationSource::refreshIfNeededWithAppIDChanged(bool appIDChanged) {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  if (refreshIsInProgress_ && !appIDChanged) return;
  // Set before leaving the lock queue, so a second request is turned away even while the fetch
  // block is still waiting to run.
  refreshIsInProgress_ = true;
  std::weak_ptr<TVXRemoteConfigurationSource> weak = std::static_pointer_cast<TVXRemoteConfigurationSource>(shared_from_this());
  // The work must leave the lock queue, because fetchSignals and processRemoteConfigurationResult
  // both sync onto it.
  tvx::DispatchQueue::global(tvx::QoS::Default)->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    // Taken before the SDK core is asked for, so the latency includes loading it as well as the
    // fetch.
    int64_t start = TVXTimeSinceBootMilliseconds();
    self->refreshWithCompletionHandler([weak, start](const tvx::ErrorRef& error) {
      tvx::Dictionary info{{"latency", TVXElapsedMilliseconds(start, TVXTimeSinceBootMilliseconds())}};
      if (error) info["error"] = tvx::Value(error);
      // Posted before the flags change, so an observer can still read didRefreshSinceAppStart() as
      // false; code that needs it true has to wait for the block queued below.
      TVXPostNotification(TVXNotificationDidUpdateRemoteConfiguration, TVXApplication::sharedInstance(), tvx::Value(std::move(info)));
      if (auto strong = weak.lock()) {
        strong->lockQueue_->async([weak] {
          if (auto source = weak.lock()) {
            source->refreshIsInProgress_ = false;
            // Set after a failed or empty refresh too: it tells that a refresh ended, not that a
            // configuration was stored.
            source->didRefreshSinceAppStart_ = true;
          }
        });
      }
    });
  });
}

tvx::Dictionary TVXRemoteConfigurationSource::fetchSignals(const std::string& appID, const std::string& adUnitID) {
  tvx::Dictionary signals;
  signals["start_signals_timestamp"] = TVXTimeIntervalSinceBoot();
  // Exactly one of the two identifiers is sent, and the app ID wins when both are known.
  if (!appID.empty()) {
    signals["app_id"] = appID;
  } else {
    signals["ad_unit_id"] = adUnitID;
  }
  // Reads and clears the mark in one step on the lock queue, so one fetch takes it and a publisher
  // request arriving meanwhile marks the following one. A fetch that fails afterwards does not put
  // it back.
  bool isInit = lockQueue_->sync([this] { return std::exchange(isConfigurationUpdatePublisherInitiated_, false); });
  if (isInit) signals["is_init"] = true;
  auto application = TVXApplication::sharedInstance();
  signals["pn"] = application->mainBundleIdentifier();
  signals["version"] = application->version();
  signals["js"] = TVXSDKVersionString;
  std::string joined;
  for (const tvx::Value& id : TVXSettingsExperimentIDs()) {
    // Skipped before the separator is added, so IDs "a", 7, "b" join to "a,b" with no empty place
    // between them.
    if (!id.isString()) continue;
    if (!joined.empty()) joined += ",";
    joined += id.stringValue();
  }
  signals["experiment_ids"] = joined;
  return signals;
}

void TVXRemoteConfigurationSource::refreshWithCompletionHandler(Completion completion) {
  // The closures below share this one-shot callback, and each way out must call it, including
  // those where the source or the context is gone.
  tvx::OnceCallback<const tvx::ErrorRef&> done(std::move(completion));
  std::string appID = tvx::tavrixMobileAdsAppID().value_or("");
  // The app's own ID comes first; the stored one was written from an earlier configuration and
  // stands in when the app gives none.
  if (appID.empty()) appID = storedString(TVXStorageKeyTavrixMobileAdsAppID);
  std::string adUnitID = storedString(TVXStorageKeyLastRequestedAdUnitID);
  // Ends without an error before the SDK core is loaded, so the refresh is still announced. No
  // timestamp is set, which leaves the next refresh free to try again.
  if (appID.empty() && adUnitID.empty()) {
    done(nullptr);  // nothing names the configuration to fetch
    return;
  }
  std::weak_ptr<TVXRemoteConfigurationSource> weak = std::static_pointer_cast<TVXRemoteConfigurationSource>(shared_from_this());
  TVXJSContextController::sharedInstance()->asyncSDKCoreContext(
      [weak, done, appID, adUnitID](const TVXSDKCoreContextRef& loaded, const tvx::ErrorRef& loadError) {
        auto context = std::dynamic_pointer_cast<TVXSDKCoreContext>(loaded);
        // The cast gives null both for a missing context and for one of another type; the second
        // may come without a load error, hence the substitute error.
        if (!context) {
          tvx::ErrorRef error = loadError ? loadError : TVXErrorWithInternalCodeAndDescription(22, "No SDK Core context.");
          TVXPostErrorEvent(nullptr, "Failed to load SDK Core. error: %@", error);
          done(error);
          return;
        }
        auto self = weak.lock();
        if (!self) {
          done(TVXErrorWithInternalCodeAndDescription(22, "The remote configuration source is gone."));
          return;
        }
        // Shared and not copied into the operation, because "fwd_info" may be added after the
        // operation is built; its block reads the dictionary when it starts.
        auto signals = std::make_shared<tvx::Dictionary>(self->fetchSignals(appID, adUnitID));
        auto operation = TVXOperation::create(
            kOperationName, TVXSettings::sharedInstance()->timeoutSetting(TVXSettingsKeySDKCoreFetchAppSettingsTimeoutInterval),
            [context, signals](TVXOperation::FinishBlock finish) {
              context->fetchRemoteConfigurationWithSignals(tvx::Value(*signals), [finish](const tvx::Value& result, const tvx::ErrorRef& error) {
                finish(result, error);
              });
            },
            [weak, done](tvx::Value result, tvx::ErrorRef error) {
              // If the source has gone meanwhile, the result is dropped unstored, but the caller
              // still gets its answer.
              if (auto source = weak.lock()) {
                source->processRemoteConfigurationResult(result, error, done);
              } else {
                done(error);
              }
            });
        if (!TVXSettings::sharedInstance()->boolForKey(TVXSettingsKeyForwardUserDefaultsToCLD)) {
          operation->start();
          return;
        }
        // Only the consent namespaces' values are forwarded, whatever keys the settings name.
        tvx::DispatchQueue::main()->async([operation, signals] {
          (*signals)["fwd_info"] = TVXForwardableUserDefaults();
          // Queued after "fwd_info" is written, so the operation cannot read the dictionary during
          // the write, and its start stays off the main queue.
          tvx::DispatchQueue::global(tvx::QoS::Default)->async([operation] { operation->start(); });
        });
      });
}

// The checks run in a fixed order and the first failure decides the error. The error pointer must
// not be null, as a failure writes through it; on success it is left untouched.
tvx::Value TVXRemoteConfigurationFromFetchResult(const tvx::Value& result, tvx::ErrorRef* error) {
  auto fail = [error](tvx::ErrorRef e) {
    *error = std::move(e);
    return tvx::Value();
  };
  tvx::Value message = TVXObjectForKeyIfIsKindOfClass(result, "errorMessage", TVXClass::String);
  // Tested before the success flag, so a message fails the fetch even when "isSuccessful" is true.
  if (!message.isNull()) {
    return fail(TVXErrorWithInternalCodeAndDescription(19, "Error while fetching remote configuration. errorMessage:" + message.stringValue()));
  }
  tvx::Value successful = TVXObjectForKeyIfIsKindOfClass(result, "isSuccessful", TVXClass::Number);
  if (successful.isNull() || !successful.boolValue()) return fail(TVXErrorWithInternalCodeAndDescription(20));
  tvx::Value text = TVXObjectForKeyIfIsKindOfClass(result, "appSettingsJson", TVXClass::String);
  if (text.isNull()) return fail(invalidConfiguration("Unexpected type in appSettingsJson key."));
  tvx::ErrorRef decodeError;
  tvx::Value configuration = TVXJSONDeserializeDictionary(text.stringValue(), &decodeError);
  if (decodeError || !configuration.isDictionary()) {
    return fail(decodeError ? decodeError : TVXErrorWithInternalCodeAndDescription(22, "Invalid JSON object."));
  }
  tvx::Value status = TVXObjectForKeyIfIsKindOfClass(configuration, "status", TVXClass::Number);
  if (status.isNull() || status != tvx::Value(1)) {
    // A missing status is reported as 0, the same text as a real 0; a status of 3 gives
    // "statusCode: 3.".
    long long code = status.isNull() ? 0 : static_cast<long long>(tvx::settingsLongLongValue(status));
    return fail(invalidConfiguration("Remote configuration JSON had unsuccessful status code. statusCode: " + std::to_string(code) + "."));
  }
  // Just the type is checked: zero and negative lifetimes pass.
  if (TVXObjectForKeyIfIsKindOfClass(configuration, "cache_ttl_sec", TVXClass::Number).isNull()) {
    return fail(invalidConfiguration("Remote configuration JSON did not contain a cache TTL value."));
  }
  return configuration;
}

void TVXRemoteConfigurationSource::processRemoteConfigurationResult(const tvx::Value& result, const tvx::ErrorRef& error,
                                                                    Completion completion) {
  // Neither a result nor an error counts as a quiet success: nothing is stored and the timestamp
  // stays as it was.
  if (result.isNull() && !error) {
    completion(nullptr);
    return;
  }
  if (error) {
    completion(error);
    return;
  }
  tvx::ErrorRef failure;
  tvx::Value configuration = TVXRemoteConfigurationFromFetchResult(result, &failure);
  if (configuration.isNull()) {
    // Codes are compared within the internal domain alone, since a decoding error from another
    // domain may use the same numbers.
    bool internal = failure && failure->domain() == TVXErrorDomainInternal;
    if (internal && failure->code() == 19) tvx::consoleLog("<Tavrix> " + failure->localizedDescription());
    // The other errors than the ladder's own came from decoding the configuration's text.
    if (failure && !(internal && failure->code() >= 19 && failure->code() <= 21)) {
      TVXPostErrorEvent(nullptr, "Remote configuration JSON could not be decoded. error: %@, appSettingsJSON: %@", failure,
                        result["appSettingsJson"]);
    }
    completion(failure);
    return;
  }
  tvx::Value ttl = configuration["cache_ttl_sec"];
  auto storage = TVXSQLStorage::sharedInstance();
  // Wall-clock time, unlike the refresh timestamp, because this value is stored and has to keep
  // its meaning after a reboot.
  storage->setStringForKey(tvx::settingsStringValue(tvx::Value(tvx::Clock::shared().secondsSinceReferenceDate())).value_or("0"),
                           TVXStorageKeyCLDCacheCreation);
  storage->setStringForKey(tvx::settingsStringValue(ttl).value_or("0"), TVXStorageKeyCLDCacheTTL);
  tvx::Value appID = TVXObjectForKeyIfIsKindOfClass(configuration, "app_id", TVXClass::String);
  // Later fetches fall back on this ID and publisher requests compare the app's ID with it. A
  // configuration without one leaves the earlier ID in place.
  if (!appID.isNull()) storage->setStringForKey(appID.stringValue(), TVXStorageKeyTavrixMobileAdsAppID);
  // These three keys are dealt with above, so they are taken out of a copy before the rest goes to
  // the cache; the configuration itself stays whole for appSettingsJSON().
  tvx::Dictionary sections = configuration.dictionaryValue();
  sections.erase("status");
  sections.erase("cache_ttl_sec");
  sections.erase("app_id");
  bool keep = TVXSettings::sharedInstance()->boolForKey(TVXSettingsKeyShouldStoreRemoteConfiguration);
  // Reached after a configuration passed every check, so a failed fetch does not hold back the
  // next refresh.
  lockQueue_->sync([&] { lastConfigurationRefreshTimestamp_ = tvx::Clock::shared().secondsSinceBoot(); });
  TVXUpdateCLDCacheWithDictionary(sections);
  if (keep) lockQueue_->sync([&] { appSettingsJSON_ = configuration; });
  completion(nullptr);
}

void TVXRemoteConfigurationSource::saveLastRequestedAdUnitIDIfNeeded(const std::string& adUnitID) {
  // Looks at the app's own ID alone; a stored app ID still outranks the ad unit saved here when
  // the next fetch picks its identifier.
  if (tvx::tavrixMobileAdsAppID()) return;
  TVXSQLStorage::sharedInstance()->setStringForKey(adUnitID, TVXStorageKeyLastRequestedAdUnitID);
}

// Waits for the blocks already queued, so the answer includes their changes.
bool TVXRemoteConfigurationSource::didRefreshSinceAppStart() const {
  return lockQueue_->sync([this] { return didRefreshSinceAppStart_; });
}

tvx::Value TVXRemoteConfigurationSource::appSettingsJSON() const {
  return lockQueue_->sync([this] { return appSettingsJSON_; });
}
