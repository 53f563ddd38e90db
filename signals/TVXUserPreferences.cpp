/*
 * Keeps the effective privacy configuration and turns it, with device facts and the identifier
 * store's readings, into request entries. After construction the configuration is touched on one
 * serial lock queue: updates are queued there, and public readers enter it synchronously. An
 * applied update is pushed from that queue to the identifier store on the main queue, and to
 * cookie and gesture clearing on global queues. Signals are built in two steps: settings and
 * device facts on the calling thread, then the identifier store's readings on the main thread.
 * Instances must come from create(), because the constructor loads state but wires nothing.
 */
#include "signals/TVXUserPreferences.h"

#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXNumberConversion.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXTime.h"
#include "foundation/TVXURLUtilities.h"
#include "interaction_signals/InteractionSignals.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "signals/TVXDevice.h"
#include "signals/TVXOSSignals.h"
#include "signals/TVXSignalsServices.h"

namespace {

// Read on each user-defaults change; its value plays no part.
constexpr const char* kFlushDefaultsKey = "tvx_flush_defaults";

// Gates both the recording of identifiers in readIdentifierStore and their clearing in
// updatePAUIDGestures, so with the flag off neither path reaches tvx_hi.
bool identifierGesturesEnabled() { return TVXBoolForKey(tvx::setting(tvx::settings::CorvaneFlags), tvx_gsk_ep); }

// Seconds since 2001 as decimal text; 0 when missing.
tvx::Date storedDate(std::string_view key) {
  return tvx::Date::fromTimeIntervalSinceReferenceDate(
      tvx::doubleFromString(TVXSQLStorage::sharedInstance()->stringForKey(key)));
}

// Keeps "never set" apart from "0": an unset switch counts as on when version 2 is decided, yet it
// adds no publisher entry to the request.
std::optional<bool> storedPublisherSwitch() {
  const std::string text = TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeyPerAppIdentifierV2PublisherEnabled);
  if (text.empty()) return std::nullopt;
  return tvx::boolFromString(text);
}

}  // namespace

// The cache object is allocated once and never destroyed, so it stays usable while other statics
// are torn down at exit. It builds through create(), so the shared instance is a started one.
std::shared_ptr<TVXUserPreferences> TVXUserPreferences::sharedInstance() {
  static auto* cache = new tvx::ResettableCache<std::shared_ptr<TVXUserPreferences>>("signals.user-preferences", [] { return create(); });
  return cache->get();
}

// start() takes weak and strong references to the object, which needs an owning shared_ptr to
// exist already. That is why it cannot be folded into the constructor.
std::shared_ptr<TVXUserPreferences> TVXUserPreferences::create() {
  auto preferences = std::make_shared<TVXUserPreferences>();
  preferences->start();
  return preferences;
}

// The two TTLs are read once here and hold for the life of the instance. The default configuration
// is different: updateDefaultAppMeasurementConfiguration refreshes it when settings change.
TVXUserPreferences::TVXUserPreferences()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.user-preferences", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::Default)),
      observers_(std::make_shared<TVXObserverCollection>()),
      defaultPreferencesConfiguration_(tvx::setting(tvx::settings::DefaultPrivacyConfiguration)),
      perAppIdentifierTTL_(tvx::setting(tvx::settings::PerAppIdentifierTTL)),
      perAppIdentifierV2TTL_(tvx::setting(tvx::settings::PerAppIdentifierV2TTL)) {
  // The key list is filled here and not modified later, so the main-thread code can read it
  // without entering the lock queue. Elements that are not strings are skipped.
  for (const auto& key : tvx::setting(tvx::settings::AppMeasurementConfigurationUserDefaultsArray)) {
    if (key.isString()) observedPreferencesConfigurationKeys_.push_back(key.stringValue());
  }
  // Needs no lock queue, since no other thread can hold the object yet. Text that does not parse
  // to a dictionary, such as "{not json", leaves the cached configuration unset and the default
  // applies.
  const std::string stored = TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeyPrivacyConfiguration);
  if (!stored.empty()) {
    auto parsed = TVXJSONDeserializeDictionary(stored);
    if (parsed.isDictionary()) cachedPreferencesConfiguration_ = parsed.dictionaryValue();
  }
}

// Subscribes to settings updates on the calling thread and does the rest on the main thread. The
// instance owns its observers, so their callbacks hold it weakly; strong captures would form a
// cycle and keep it alive forever.
void TVXUserPreferences::start() {
  auto weakSelf = tvx::weakFrom(this);
  observers_->addObserverForName(TVXNotificationDidUpdateSettings, TVXObserverCollection::allObjects(), nullptr,
                                 [weakSelf](const tvx::Notification&) {
                                   if (auto self = weakSelf.lock()) self->updateDefaultAppMeasurementConfiguration();
                                 });
  // The setup block holds a strong reference, so the instance outlives its own setup even if the
  // caller lets go of it at once.
  auto self = std::static_pointer_cast<TVXUserPreferences>(shared_from_this());
  TVXDispatchAsyncSafeMainQueue([self, weakSelf] {
    auto defaults = tvx::UserDefaults::standard();
    for (const auto& key : self->observedPreferencesConfigurationKeys_) {
      self->userDefaultsObservers_.push_back(std::make_shared<TVXKeyValueObserverController>(defaults, key, [weakSelf] {
        if (auto strong = weakSelf.lock()) strong->handleAppMeasurementConfigurationUserDefaultsDidChange();
      }));
    }
    if (!self->observedPreferencesConfigurationKeys_.empty()) {
      self->observers_->addObserverForName(tvx::kUserDefaultsDidChangeNotification, TVXObserverCollection::allObjects(),
                                           tvx::OperationQueue::mainQueue(), [](const tvx::Notification&) {
                                             (void)tvx::UserDefaults::standard()->objectForKey(kFlushDefaultsKey);
                                           });
    }
    // A detected change is only scheduled here and handled in a later main-queue turn. The
    // permission passed below therefore comes from the configuration as it stands now; if the drop
    // changes it, that update pushes its own answer afterwards.
    if (tvx::setting(tvx::settings::CheckForUserDefaultsChangeOnAppStart)) self->checkForUserDefaultsChange();
    // Comes before the migrations, so the store already knows whether it may persist what they
    // import.
    TVXPAIDManager::sharedInstance()->setStorageAllowed(self->identifiersAllowed());
    migratePAUID();
    migratePAUIDV2();
  });
}

// Does nothing once the old key is empty, so it can run at every start.
void TVXUserPreferences::migratePAUID() {
  TVX_CHECK_MAIN_THREAD();
  auto storage = TVXSQLStorage::sharedInstance();
  std::string identifier = storage->stringForKey(TVXStorageKeyPerAppIdentifier);
  if (identifier.empty()) return;
  TVXPAIDManager::sharedInstance()->importPAIDDataWithV1Identifier(
      TVXPAIDIdentifier(std::move(identifier), storedDate(TVXStorageKeyPerAppIdentifierTimestamp)));
  // Emptying the key makes the move happen once; otherwise the old identifier would be imported
  // again at each start. The timestamp key may stay, because it is read only together with a
  // non-empty identifier.
  storage->setStringForKey("", TVXStorageKeyPerAppIdentifier);
}

// The identifier and the user's switch move independently: either one alone is enough to trigger
// an import, and the identifier is passed as none when only the switch was stored.
void TVXUserPreferences::migratePAUIDV2() {
  TVX_CHECK_MAIN_THREAD();
  auto storage = TVXSQLStorage::sharedInstance();
  std::string identifierText = storage->stringForKey(TVXStorageKeyPerAppIdentifierV2);
  const std::string userEnabledText = storage->stringForKey(TVXStorageKeyPerAppIdentifierV2UserEnabled);
  if (identifierText.empty() && userEnabledText.empty()) return;
  std::optional<TVXPAIDIdentifier> identifier;
  if (!identifierText.empty()) {
    identifier = TVXPAIDIdentifier(std::move(identifierText), storedDate(TVXStorageKeyPerAppIdentifierTimestampV2));
  }
  // A missing switch counts as on: "" gives true and "0" gives false.
  const bool userEnabled = userEnabledText.empty() || tvx::boolFromString(userEnabledText);
  auto store = TVXPAIDManager::sharedInstance();
  store->importPAIDDataWithV2IdentifierV2UserEnabled(identifier, userEnabled);
  // Tests the optional and not identifierText, whose content is unspecified after the move above.
  if (identifier) storage->setStringForKey("", TVXStorageKeyPerAppIdentifierV2);
  // Once the store holds the user's switch, the older one goes: otherwise a stored "0" would
  // switch the identifier off again at every start, whatever the user chose since.
  if (!userEnabledText.empty() && store->synchronize()) storage->setStringForKey("", TVXStorageKeyPerAppIdentifierV2UserEnabled);
}

// Updates run in the order they were queued, and one that is still waiting when the instance goes
// away is dropped. Passing false means a configuration equal to the cached one causes no further
// work.
void TVXUserPreferences::setPreferencesConfigurationTimestamp(std::optional<tvx::Dictionary> configuration,
                                                              double timestamp) {
  auto weakSelf = tvx::weakFrom(this);
  lockQueue_->async([weakSelf, configuration = std::move(configuration), timestamp] {
    if (auto self = weakSelf.lock()) self->lockQueueSetPreferencesConfiguration(configuration, timestamp, false);
  });
}

// Applies an update in a fixed order: reject it if older, stop if nothing changed, serialize,
// persist, replace the cached value, and only then tell the identifier store, the gesture module
// and the cookie storage.
void TVXUserPreferences::lockQueueSetPreferencesConfiguration(std::optional<tvx::Dictionary> configuration,
                                                              double timestamp, bool defaultPreferencesUpdated) {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  // Strictly older updates lose and equal timestamps win: after one at 20, an update at 10 is
  // ignored and another at 20 is applied. The value starts at 0 in each instance and is not
  // persisted, so the first update with a non-negative timestamp passes.
  if (timestamp < configurationLastUpdatedTimestamp_) return;
  configurationLastUpdatedTimestamp_ = timestamp;
  // Presence is compared first, so the cached optional is dereferenced only when both sides hold a
  // value.
  const bool same = configuration.has_value() == cachedPreferencesConfiguration_.has_value() &&
                    (!configuration || TVXIsEqual(tvx::Value(*configuration), tvx::Value(*cachedPreferencesConfiguration_)));
  // A changed default has to get through even when no server configuration was or is set. Both
  // sides are then null and look the same, yet the effective answer may have flipped.
  if (same && !defaultPreferencesUpdated) return;
  // Stays empty for a null configuration. The constructor reads empty text as no server
  // configuration, so storing it persists the drop.
  std::string text;
  if (configuration) {
    tvx::ErrorRef error;
    auto json = TVXJSONSerialize(tvx::Value(*configuration), &error);
    // Returns before storage or the cached value is touched, so the two keep agreeing on the
    // previous configuration.
    if (!json) {
      TVXPostErrorEvent(nullptr, "Failed to serialize app measurement configuration. Error: %@",
                        error ? error->description() : std::string());
      return;
    }
    text = *json;
  }
  TVXSQLStorage::sharedInstance()->setStringForKey(text, TVXStorageKeyPrivacyConfiguration);
  cachedPreferencesConfiguration_ = std::move(configuration);
  // Evaluated after the assignment above so that it reflects the new configuration. It is captured
  // by value, so the main-queue block needs neither this instance nor the lock queue, and
  // successive answers arrive in order.
  const bool allowed = lockQueueIdentifiersAllowed();
  tvx::DispatchQueue::main()->async([allowed] { TVXPAIDManager::sharedInstance()->setStorageAllowed(allowed); });
  updatePAUIDGestures();
  // Runs for each applied update whose result is "not allowed", not only on the switch from
  // allowed. The work goes to a global queue so that cookie handling does not hold up readers
  // waiting on the lock queue.
  if (!allowed) {
    tvx::DispatchQueue::global()->async([] {
      for (const auto& string : tvx::setting(tvx::settings::URLStringArrayToClearCookies)) {
        if (!string.isString()) continue;
        if (auto url = TVXURLFromString(string.stringValue())) TVXClearCookiesForURL(url);
      }
    });
  }
}

// Passes null for both identifiers, which clears what readIdentifierStore recorded under the same
// numbers: 7 goes with version 1 and 8 with version 2.
void TVXUserPreferences::updatePAUIDGestures() const {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  if (lockQueueIdentifiersAllowed() || !identifierGesturesEnabled()) return;
  tvx::DispatchQueue::global()->async([] {
    tvx_hi(nullptr, 7);
    tvx_hi(nullptr, 8);
  });
}

// The reference points into a member that the next update may replace, so it must not be kept
// beyond the current lock-queue block.
const tvx::Dictionary& TVXUserPreferences::lockQueuePreferencesConfiguration() const {
  return cachedPreferencesConfiguration_ ? *cachedPreferencesConfiguration_ : defaultPreferencesConfiguration_;
}

// A configuration without the key allows identifiers, so {"ad_storage": "granted"} gives true.
// With the key, "1" or true forbids them, while "0" or 0 allows them.
bool TVXUserPreferences::lockQueueIdentifiersAllowed() const {
  const auto& configuration = lockQueuePreferencesConfiguration();
  if (!configuration.contains("tvx_idless")) return true;
  return !TVXBoolForKey(configuration, "tvx_idless");
}

// Calling this from the serial lock queue would wait for itself and deadlock; code already there
// uses the lockQueue variants.
tvx::Dictionary TVXUserPreferences::preferencesConfiguration() const {
  // The lambda's deduced return type drops the reference, so the dictionary is copied while still
  // on the lock queue.
  return lockQueue_->sync([&] { return lockQueuePreferencesConfiguration(); });
}

bool TVXUserPreferences::identifiersAllowed() const {
  return lockQueue_->sync([&] { return lockQueueIdentifiersAllowed(); });
}

void TVXUserPreferences::updateDefaultAppMeasurementConfiguration() {
  auto weakSelf = tvx::weakFrom(this);
  lockQueue_->async([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    tvx::Dictionary latest = tvx::setting(tvx::settings::DefaultPrivacyConfiguration);
    // Settings updates that leave the default alone must stop here, or each of them would throw
    // away the server's configuration.
    if (TVXIsEqual(tvx::Value(latest), tvx::Value(self->defaultPreferencesConfiguration_))) return;
    self->defaultPreferencesConfiguration_ = std::move(latest);
    // The new default is assigned first, because this call works out from it whether identifiers
    // are allowed.
    self->lockQueueSetPreferencesConfiguration(std::nullopt, TVXTimeIntervalSinceBoot(), true);
  });
}

// Merges a burst of changes into one update. Three changes in one main-loop turn queue three
// blocks; the first clears the flag and does the work, and the other two find it cleared and
// return.
void TVXUserPreferences::handleAppMeasurementConfigurationUserDefaultsDidChange() {
  TVX_CHECK_MAIN_THREAD();
  preferencesUpdateInProgress_ = true;
  auto weakSelf = tvx::weakFrom(this);
  tvx::DispatchQueue::main()->async([weakSelf] {
    auto self = weakSelf.lock();
    if (!self || !self->preferencesUpdateInProgress_) return;
    self->preferencesUpdateInProgress_ = false;
    // Refreshes the stored snapshot along with the drop, so the check at the next start does not
    // report the same change again.
    self->updateCachedUserDefaults();
    self->setPreferencesConfigurationTimestamp(std::nullopt, TVXTimeIntervalSinceBoot());
  });
}

// Feeds both the stored snapshot and the check at start, so the two compare the same set of keys.
tvx::Dictionary TVXUserPreferences::observedUserDefaults() const {
  tvx::Dictionary observed;
  auto defaults = tvx::UserDefaults::standard();
  for (const auto& key : observedPreferencesConfigurationKeys_) {
    TVXMutableDictionarySetObjectForKey(observed, key, defaults->objectForKey(key));
  }
  return observed;
}

void TVXUserPreferences::updateCachedUserDefaults() const {
  // With nothing to watch, an earlier snapshot is emptied rather than left behind.
  if (observedPreferencesConfigurationKeys_.empty()) {
    TVXSQLStorage::sharedInstance()->setStringForKey("", TVXStorageKeyCachedUserDefaults);
    return;
  }
  tvx::ErrorRef error;
  auto json = TVXJSONSerialize(tvx::Value(observedUserDefaults()), &error);
  // On failure the earlier snapshot stays, and the next check at start compares against that one.
  if (!json) {
    TVXPostErrorEvent(nullptr, "Error serializing JSON from user defaults. Error: %@",
                      error ? error->description() : std::string());
    return;
  }
  TVXSQLStorage::sharedInstance()->setStringForKey(*json, TVXStorageKeyCachedUserDefaults);
}

// Finds changes made while the app was not running, by comparing the stored snapshot with the
// current values.
void TVXUserPreferences::checkForUserDefaultsChange() {
  TVX_CHECK_MAIN_THREAD();
  const tvx::Dictionary cached = TVXCachedUserDefaults();
  const tvx::Dictionary observed = observedUserDefaults();
  for (const auto& key : observedPreferencesConfigurationKeys_) {
    auto a = cached.find(key);
    auto b = observed.find(key);
    // A key missing on one side compares as a null value. A key that appeared or vanished thus
    // counts as a change, and one missing on both sides does not.
    tvx::Value was = a == cached.end() ? tvx::Value() : a->second;
    tvx::Value now = b == observed.end() ? tvx::Value() : b->second;
    if (!TVXIsEqual(was, now)) {
      // One difference is enough: the handler drops the whole configuration and rewrites the
      // snapshot for all watched keys.
      handleAppMeasurementConfigurationUserDefaultsDidChange();
      return;
    }
  }
}

// Carries plain values, so the main-thread step needs neither the instance nor its lock queue.
struct TVXUserPreferences::GatheredSignals {
  tvx::Dictionary entries;
  bool identifiersAllowed = false;
  bool perAppIdentifierEnabled = false;
  bool perAppIdentifierV2Enabled = false;
  // Already combined with identifiersAllowed, so nothing is recorded while identifiers are not
  // allowed.
  bool identifierGesturesEnabled = false;
  double ttl = 0;
  double ttlV2 = 0;
};

// What one main-thread visit to the store returned. An empty member means that its entry is left
// out of the request.
struct TVXUserPreferences::StoreReadings {
  std::optional<TVXPAIDIdentifier> v1;
  std::optional<TVXPAIDIdentifier> v2;
  std::optional<bool> userEnabled;  // read only with identifier version 2 on
  // Also none while identifier version 2 is off, even if a switch is stored.
  std::optional<bool> publisherSwitch;
};

bool TVXUserPreferences::respondsToSelector(std::string_view selector) const {
  return selector == kTVXSignalUpdateQueueSelector;
}

void TVXUserPreferences::getSignalUpdateQueueSignalCreationBlock(tvx::DispatchQueueRef& queue,
                                                                 TVXSignalCreationBlock& block) {
  // The collecting thread gathers all but the identifier store's entries; those are read in the
  // collection's main-queue turn.
  queue = tvx::DispatchQueue::main();
  // The entries are written where the signals are collected.
  block = [gathered = std::make_shared<const GatheredSignals>(gatherSignals())]() -> TVXSignalRef {
    // The readings are captured when the block runs, on the main queue, and not later when the
    // entries are asked for. That keeps the store access on its required thread.
    return TVXMakeDeferredSignal([gathered, readings = readIdentifierStore(*gathered)] {
      // Works on a copy, since the gathered values are const and shared with the block.
      tvx::Dictionary entries = gathered->entries;
      addIdentifierStoreEntries(entries, readings);
      return entries;
    });
  };
}

void TVXUserPreferences::setPAUIDEnabledByUser(bool enabled) {
  TVXDispatchAsyncSafeMainQueue([enabled] { TVXPAIDManager::sharedInstance()->setPAIDV2UserEnabled(enabled); });
}

void TVXUserPreferences::setPAUIDEnabledByPublisher(bool enabled) {
  TVXDispatchAsyncSafeMainQueue([enabled] {
    // The old value must be read before it is overwritten below. None or "1" followed by off
    // resets version 2; "0" followed by off does not reset it again.
    const std::optional<bool> stored = storedPublisherSwitch();
    if ((!stored || *stored) && !enabled) TVXPAIDManager::sharedInstance()->resetPAIDV2();
    TVXSQLStorage::sharedInstance()->setStringForKey(enabled ? "1" : "0", TVXStorageKeyPerAppIdentifierV2PublisherEnabled);
  });
}

// Reads storage directly, so a value passed to the setter shows up only after the setter's
// main-queue block has run.
std::optional<bool> TVXUserPreferences::PAUIDEnabledByPublisher() const { return storedPublisherSwitch(); }

void TVXUserPreferences::resetPAUID() {
  TVXDispatchAsyncSafeMainQueue([] {
    auto store = TVXPAIDManager::sharedInstance();
    store->resetPAIDV1();
    store->resetPAIDV2();
  });
}

// Must not run on the lock queue, because identifiersAllowed() enters it synchronously.
TVXUserPreferences::GatheredSignals TVXUserPreferences::gatherSignals() const {
  GatheredSignals gathered;
  tvx::Dictionary& d = gathered.entries;
  auto os = TVXOSSignals::sharedInstance();
  std::optional<std::string> deviceString;
  if (tvx::ProcessInfo::isOperatingSystemAtLeastVersion({14, 0, 0})) {
    // The same status goes into the entry and into the choice of device string, so the two cannot
    // disagree within a request.
    const int64_t status = TVXTransparencyAuthorizationStatus();
    d["auth_status"] = status;
    deviceString = os->deviceStringWithATTStatus(status);
  } else {
    deviceString = os->deviceString();
  }
  // The optional is kept apart from this text: test mode sees "" for a missing identifier, while
  // "rdid" is left out.
  const std::string deviceIdentifier = deviceString.value_or("");
  const tvx::TestModeFacts testMode = tvx::testModeForDeviceIdentifier(deviceIdentifier);
  if (testMode.enabled) d["test_mode"] = "1";
  if (auto extras = tvx::inspectorExtras(testMode.enabled)) d["inspector_extras"] = *extras;
  // Depends on the device alone. Test mode switched on for the app adds "test_mode" but neither of
  // these entries.
  if (testMode.isConfiguredTestDevice) {
    if (tvx::setting(tvx::settings::APIDefinedTestDeviceEnabled)) d["test_request"] = true;
    d["adtest"] = "on";
  }
  tvx::Dictionary pii;
  if (tvx::setting(tvx::settings::EnableIDFAAndLATSignals)) {
    if (deviceString) pii["rdid"] = *deviceString;
    pii["is_lat"] = TVXLimitAdTrackingString();
    pii["idtype"] = "idfa";
  }
  if (tvx::setting(tvx::settings::EnableIDFV)) {
    if (auto vendor = os->vendorString()) pii["vid"] = *vendor;
  }
  if (!pii.empty()) d["pii"] = std::move(pii);
  // Read once and reused for the entry and for the gesture flag, so a configuration update
  // arriving in between cannot split them.
  gathered.identifiersAllowed = identifiersAllowed();
  d["client_purpose_one"] = gathered.identifiersAllowed;
  gathered.perAppIdentifierEnabled = tvx::setting(tvx::settings::EnablePerAppIdentifier);
  gathered.perAppIdentifierV2Enabled = tvx::setting(tvx::settings::EnablePerAppIdentifierV2);
  gathered.identifierGesturesEnabled = gathered.identifiersAllowed && identifierGesturesEnabled();
  gathered.ttl = perAppIdentifierTTL_;
  gathered.ttlV2 = perAppIdentifierV2TTL_;
  return gathered;
}

// Does not consult identifiersAllowed for the readings themselves; that permission governs what
// the store may persist and whether gestures are recorded.
TVXUserPreferences::StoreReadings TVXUserPreferences::readIdentifierStore(const GatheredSignals& gathered) {
  TVX_CHECK_MAIN_THREAD();
  StoreReadings readings;
  auto store = TVXPAIDManager::sharedInstance();
  if (gathered.perAppIdentifierEnabled) readings.v1 = store->PAIDV1WithTTL(gathered.ttl);
  if (gathered.perAppIdentifierV2Enabled) {
    readings.publisherSwitch = storedPublisherSwitch();
    // An unset switch counts as on. With "0" version 2 is not read, but both switches are still
    // reported.
    if (readings.publisherSwitch.value_or(true)) readings.v2 = store->PAIDV2WithTTL(gathered.ttlV2);
    readings.userEnabled = store->PAIDV2UserEnabled();
  }
  if (gathered.identifierGesturesEnabled) {
    // The block owns copies, so the pointers passed below stay valid for the calls although the
    // readings are returned meanwhile. A missing identifier passes null.
    tvx::DispatchQueue::global()->async([v1 = readings.v1, v2 = readings.v2] {
      tvx_hi(v1 ? &v1->identifier() : nullptr, 7);
      tvx_hi(v2 ? &v2->identifier() : nullptr, 8);
    });
  }
  return readings;
}

// An identifier and its timestamp are added together or not at all.
void TVXUserPreferences::addIdentifierStoreEntries(tvx::Dictionary& d, const StoreReadings& readings) {
  if (readings.v1) {
    d["pauid"] = readings.v1->identifier();
    d["pauid_tm"] = readings.v1->timestamp().timeIntervalSinceReferenceDate();
  }
  if (readings.v2) {
    d["pauid_v2"] = readings.v2->identifier();
    d["pauid_tm_v2"] = readings.v2->timestamp().timeIntervalSinceReferenceDate();
  }
  if (readings.userEnabled) d["pauid_user_enabled"] = *readings.userEnabled;
  if (readings.publisherSwitch) d["pauid_pub_enabled"] = *readings.publisherSwitch;
}

void TVXUserPreferences::signalsWithCompletionHandler(
    const std::function<void(std::shared_ptr<TVXStaticSignal>)>& completion) const {
  // gatherSignals() runs in the capture, on the calling thread before the dispatch. The block is
  // the sole owner of the result, so it can extend the entries in place and move them out.
  TVXDispatchAsyncSafeMainQueue([gathered = gatherSignals(), completion]() mutable {
    addIdentifierStoreEntries(gathered.entries, readIdentifierStore(gathered));
    auto signal = std::make_shared<TVXStaticSignal>(std::move(gathered.entries));
    if (completion) completion(std::move(signal));
  });
}
