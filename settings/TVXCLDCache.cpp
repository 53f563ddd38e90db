/*
 * Stores the sections of a remote configuration in the shared SQL storage and hands them out while
 * the stored creation time and lifetime allow it. Both times are reserved keys here, so they must
 * be stored before a dictionary is passed in: storing ends by arming the expiry timer from them. A
 * section read first gives the pending reset its chance, then checks availability, and only then
 * reads the storage.
 */
#include "settings/TVXCLDCache.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <atomic>
#include <mutex>

#include "foundation/TVXDispatch.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ResetHooks.h"
#include "settings/TVXApplicationHooks.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettingsValueConversion.h"

namespace {

// The longest delay armed: a century, well inside the dispatch clock's range.
constexpr double kMaximumExpiryDelay = 100.0 * 365 * 24 * 3600;

// Turns true at the first clearing and stays so for the process, unless the reset hook below sets
// it back.
std::atomic<bool> gSectionsCleared{false};
// Held for the whole clearing, so a second thread that also gets "yes" waits until the sections
// are empty instead of reading the old ones.
std::mutex gClearMutex;
const bool kSectionsClearedResetHook = tvx::registerResetHook("settings.cld_sections_cleared", [] { gSectionsCleared = false; });

double now() { return tvx::Clock::shared().secondsSinceReferenceDate(); }

// Storage keys that other components own (the cache's own times included): a configuration
// never writes them.
constexpr std::array<std::string_view, 25> kKeysOwnedElsewhere = {
    TVXStorageKeyContentURLFingerprint,
    TVXStorageKeyDebugDeviceIdentifier,
    TVXStorageKeyLastRequestedAdUnitID,
    TVXStorageKeyTavrixMobileAdsAppID,
    TVXStorageKeyCLDCacheCreation,
    TVXStorageKeyCLDCacheTTL,
    TVXStorageKeySDKCore,
    TVXStorageKeyPrivacyConfiguration,
    TVXStorageKeyTestModeEnabled,
    TVXStorageKeyIsDeviceLinked,
    TVXStorageKeyLinkedAdUnitID,
    TVXStorageKeyPerAppIdentifier,
    TVXStorageKeyPerAppIdentifierTimestamp,
    TVXStorageKeyPerAppIdentifierV2,
    TVXStorageKeyPerAppIdentifierTimestampV2,
    TVXStorageKeyPerAppIdentifierV2UserEnabled,
    TVXStorageKeyPerAppIdentifierV2PublisherEnabled,
    TVXStorageKeyCachedUserDefaults,
    TVXStorageKeyInspectorExtras,
    TVXStorageKeyInspectorExtrasExpiration,
    TVXStorageKeyInspectorGesture,
    TVXStorageKeyInspectorUIStorage,
    TVXStorageKeyConsecutiveAppStartsWithoutFlagUpdates,
    TVXStorageKeyConsecutiveAppSessionsWithUnfinishedAppLifeCycle,
    TVXStorageKeyBufferPings,
};

bool isOwnedElsewhere(std::string_view key) {
  return std::find(kKeysOwnedElsewhere.begin(), kKeysOwnedElsewhere.end(), key) != kKeysOwnedElsewhere.end();
}

}  // namespace

bool TVXIsCLDCacheAvailable() {
  auto storage = TVXSQLStorage::sharedInstance();
  const double creation = storage->doubleForKey(TVXStorageKeyCLDCacheCreation);
  const double lifetime = storage->doubleForKey(TVXStorageKeyCLDCacheTTL);
  const double current = now();
  // A zero stands for a missing time, so either one makes the cache unavailable. The end is
  // exclusive: created at 1000 with lifetime 3600, the cache is available at 4599 and no longer at
  // 4600.
  return creation != 0 && lifetime != 0 && current >= creation && (lifetime < 0 || current < creation + lifetime);
}

void TVXUpdateCLDCacheWithDictionary(const tvx::Dictionary& dictionary) {
  auto storage = TVXSQLStorage::sharedInstance();
  for (const auto& [key, value] : dictionary) {
    // Only the reserved entry is dropped; the loop goes on, and the other entries are still
    // stored.
    if (isOwnedElsewhere(key)) {
      TVXPostErrorEvent(nullptr, "Remote configuration key is reserved for other storage. Key: %@", key);
      continue;
    }
    if (auto text = tvx::settingsStringValue(value)) storage->setStringForKey(*text, key);
  }
  // Runs even for an empty dictionary, since the times in the storage may be new.
  TVXCreateCLDCacheDidExpireNotifier();
}

void TVXCreateCLDCacheDidExpireNotifier() {
  auto storage = TVXSQLStorage::sharedInstance();
  const double lifetime = storage->doubleForKey(TVXStorageKeyCLDCacheTTL);
  // The availability check also covers missing times, a zero lifetime and a cache that has already
  // expired, so the delay computed below starts out positive.
  if (lifetime < 0 || !TVXIsCLDCacheAvailable()) return;
  const double creation = storage->doubleForKey(TVXStorageKeyCLDCacheCreation);
  // Created at 1000 with lifetime 3600 and a clock at 1600, the timer waits 3000 seconds. A
  // lifetime of 1e300 is cut to a century.
  const double delay = std::min(creation + lifetime - now(), kMaximumExpiryDelay);
  // Earlier timers are not cancelled. Each one reads the storage again when it fires, so a timer
  // of a replaced configuration, or one cut short by the limit, finds the cache available and
  // posts nothing.
  tvx::DispatchQueue::main()->after(TVXDispatchTimeForInterval(delay), [] {
    // A newer configuration armed its own notification.
    if (TVXIsCLDCacheAvailable()) return;
    TVXPostNotification(TVXNotificationDidExpireRemoteConfigurationCache, tvx::applicationObject());
  });
}

void TVXClearMalformedCLDDataIfNeeded() {
  // Asked before the lock is taken, so a "no" costs no locking and leaves the flag unset for a
  // later "yes".
  if (!tvx::shouldResetPersistentState(TVXSettings::sharedInstance())) return;
  std::lock_guard lock(gClearMutex);
  if (gSectionsCleared.exchange(true)) return;
  auto storage = TVXSQLStorage::sharedInstance();
  // Each section is overwritten with an empty collection of the kind its getter reads. The
  // creation time and lifetime are left alone, so the cache stays available and a later
  // configuration can fill the sections again.
  storage->setArrayForKey({}, TVXStorageKeyAdapterSettings);
  storage->setArrayForKey({}, TVXStorageKeyAdUnitSettings);
  storage->setArrayForKey({}, TVXStorageKeySignalAdapters);
  storage->setDictionaryForKey({}, TVXStorageKeyAdUnitPatterns);
  storage->setDictionaryForKey({}, TVXStorageKeyInitializerSettings);
}

tvx::Dictionary TVXDictionaryForCLDStorageKey(std::string_view key) {
  // Must come before the read, or the first caller after a bad launch would still get the old
  // section.
  TVXClearMalformedCLDDataIfNeeded();
  return TVXIsCLDCacheAvailable() ? TVXSQLStorage::sharedInstance()->dictionaryForKey(key) : tvx::Dictionary();
}

tvx::Array TVXArrayForCLDStorageKey(std::string_view key) {
  TVXClearMalformedCLDDataIfNeeded();
  return TVXIsCLDCacheAvailable() ? TVXSQLStorage::sharedInstance()->arrayForKey(key) : tvx::Array();
}

tvx::Array TVXCLDAdUnitSettings() { return TVXArrayForCLDStorageKey(TVXStorageKeyAdUnitSettings); }
tvx::Array TVXCLDSignalAdapterSettings() { return TVXArrayForCLDStorageKey(TVXStorageKeySignalAdapters); }
tvx::Dictionary TVXCLDInitializerSettings() { return TVXDictionaryForCLDStorageKey(TVXStorageKeyInitializerSettings); }
tvx::Array TVXCLDAdapterSettings() { return TVXArrayForCLDStorageKey(TVXStorageKeyAdapterSettings); }
tvx::Dictionary TVXCLDAdUnitPatterns() { return TVXDictionaryForCLDStorageKey(TVXStorageKeyAdUnitPatterns); }
