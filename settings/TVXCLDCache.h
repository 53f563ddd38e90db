// The cached remote configuration (CLD) in the SQL storage: storing it, whether it is usable,
// a one-shot notification when it expires, and its five sections. Plain functions; any thread.
// The expiry notification is posted from the main queue.
#pragma once

#include <string_view>

#include "platform/foundation/Value.h"

inline constexpr char TVXNotificationDidExpireRemoteConfigurationCache[] = "com.tavrix.cld-cache.expire.did";
// The key that names an entry's adapter class in the "adapter_settings" section.
inline constexpr char TVXAdapterSettingsKeyAdapterClassName[] = "adapter_class_name";

// True when a creation time and a non-zero lifetime are stored, the clock is not before the
// creation time, and the lifetime is negative (never expires) or has not run out.
bool TVXIsCLDCacheAvailable();
// Stores each top-level entry under its own storage key (strings as they are, numbers and
// booleans as decimal text, collections as compact JSON; others left out), then arms the
// expiry notification. Keys that other components own (TVXSQLStorage.h's, the cache's times
// included) are skipped after an error event.
void TVXUpdateCLDCacheWithDictionary(const tvx::Dictionary& dictionary);
// Arms one notification for the moment the current cache expires (nothing when it never expires
// or is not available). A lifetime too long for a timer is cut to the longest delay one takes.
void TVXCreateCLDCacheDidExpireNotifier();
// Once per launch, when the persistent state is to be reset, empties the five sections.
void TVXClearMalformedCLDDataIfNeeded();

// A section of the cache, or an empty collection when the cache is not available.
tvx::Dictionary TVXDictionaryForCLDStorageKey(std::string_view key);
tvx::Array TVXArrayForCLDStorageKey(std::string_view key);

tvx::Array TVXCLDAdUnitSettings();
tvx::Array TVXCLDSignalAdapterSettings();
tvx::Dictionary TVXCLDInitializerSettings();
tvx::Array TVXCLDAdapterSettings();
tvx::Dictionary TVXCLDAdUnitPatterns();
