/*
 * Holds two identifiers in memory and mirrors them in user defaults. A request first drops or
 * re-dates what is held, then makes a new identifier if the slot is empty. Those changes, resets
 * and imports go through update(), which replaces the slot and mirrors it; while storage is
 * forbidden, mirroring means removing the keys. setStorageAllowed() works on both slots and the
 * suite directly.
 */
#include "signals/TVXPAIDManager.h"

#include <mutex>

#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"

namespace {

constexpr const char* kV1Key = "paid";
constexpr const char* kV1TimestampKey = "paid_timestamp";
constexpr const char* kV2Key = "paid_v2";
constexpr const char* kV2TimestampKey = "paid_v2_timestamp";
constexpr const char* kV2UserEnabledKey = "paid_v2_user_enabled";
// The values under these keys are not read here; the constructor just removes them.
constexpr const char* kOlderLayoutKeys[] = {"paid_rdid", "paid_timestamp_rdid", "paid_salt"};

std::mutex gSharedMutex;
std::shared_ptr<TVXPAIDManager> gShared;

const bool kResetRegistered = tvx::registerResetHook("signals.paid-manager", [] {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  gShared.reset();
});

}  // namespace

// The first call builds the manager and so falls under the constructor's main-thread check.
std::shared_ptr<TVXPAIDManager> TVXPAIDManager::sharedInstance() {
  (void)kResetRegistered;
  std::lock_guard<std::mutex> lock(gSharedMutex);
  if (!gShared) gShared = std::make_shared<TVXPAIDManager>();
  return gShared;
}

TVXPAIDManager::TVXPAIDManager() : userDefaults_(tvx::UserDefaults::create(TVXPAIDUserDefaultsSuiteName)) {
  TVX_CHECK_MAIN_THREAD();
  PAIDV1_ = load(*userDefaults_, {kV1Key, kV1TimestampKey});
  PAIDV2_ = load(*userDefaults_, {kV2Key, kV2TimestampKey});
  for (const char* key : kOlderLayoutKeys) userDefaults_->removeObjectForKey(key);
}

std::optional<TVXPAIDIdentifier> TVXPAIDManager::load(const tvx::UserDefaults& defaults, const Keys& keys) {
  tvx::Value identifier = defaults.objectForKey(keys.identifier);
  tvx::Value timestamp = defaults.objectForKey(keys.timestamp);
  // Without a date the age cannot be told, so half a pair counts as none. The leftover key stays
  // in the suite until the slot is next written or removed.
  if (!identifier.isString() || !timestamp.isDate()) return std::nullopt;
  return TVXPAIDIdentifier(identifier.stringValue(), timestamp.dateValue());
}

TVXPAIDIdentifier TVXPAIDManager::PAIDV1WithTTL(double ttl) { return identifierWithTTL(PAIDV1_, {kV1Key, kV1TimestampKey}, ttl); }

TVXPAIDIdentifier TVXPAIDManager::PAIDV2WithTTL(double ttl) { return identifierWithTTL(PAIDV2_, {kV2Key, kV2TimestampKey}, ttl); }

TVXPAIDIdentifier TVXPAIDManager::identifierWithTTL(std::optional<TVXPAIDIdentifier>& current, const Keys& keys,
                                                    double ttl) {
  TVX_CHECK_MAIN_THREAD();
  // Expiry comes first, so that what is left in the slot can be returned as it is.
  clearExpired(current, keys, ttl);
  if (current) return *current;
  TVXPAIDIdentifier made;
  update(current, keys, made);
  return made;
}

// With a ttl of 10 and now at 100, a date of 90 is kept (90 + 10 is not below 100) and a date of
// 89 is dropped. A date of 150 moves to 100 with the same text; left alone, it would last until
// 160.
void TVXPAIDManager::clearExpired(std::optional<TVXPAIDIdentifier>& current, const Keys& keys, double ttl) {
  if (!current) return;
  const tvx::Date now = tvx::Date::now();
  if (current->timestamp() > now) {
    update(current, keys, TVXPAIDIdentifier(current->identifier(), now));
  } else if (current->timestamp().addingTimeInterval(ttl) < now) {
    update(current, keys, std::nullopt);
  }
}

void TVXPAIDManager::update(std::optional<TVXPAIDIdentifier>& current, const Keys& keys,
                            std::optional<TVXPAIDIdentifier> identifier) {
  // An unchanged slot causes no write; clearing an empty one leaves the suite untouched.
  if (identifier == current) return;
  current = std::move(identifier);
  // While storage is forbidden this removes the keys, so that a replaced identifier does not stay
  // behind and get loaded at the next start.
  write(storageAllowed_ ? current : std::nullopt, keys);
}

void TVXPAIDManager::write(const std::optional<TVXPAIDIdentifier>& identifier, const Keys& keys) {
  if (identifier) {
    userDefaults_->setObject(tvx::Value(identifier->identifier()), keys.identifier);
    userDefaults_->setObject(tvx::Value(identifier->timestamp()), keys.timestamp);
  } else {
    userDefaults_->removeObjectForKey(keys.identifier);
    userDefaults_->removeObjectForKey(keys.timestamp);
  }
}

void TVXPAIDManager::resetPAIDV1() {
  TVX_CHECK_MAIN_THREAD();
  update(PAIDV1_, {kV1Key, kV1TimestampKey}, std::nullopt);
}

void TVXPAIDManager::resetPAIDV2() {
  TVX_CHECK_MAIN_THREAD();
  update(PAIDV2_, {kV2Key, kV2TimestampKey}, std::nullopt);
}

bool TVXPAIDManager::PAIDV2UserEnabled() const {
  TVX_CHECK_MAIN_THREAD();
  tvx::Value value = userDefaults_->objectForKey(kV2UserEnabledKey);
  // A missing switch, or one that is not a string, reads as on.
  return !(value.isString() && value.stringValue() == "0");
}

void TVXPAIDManager::setPAIDV2UserEnabled(bool enabled) {
  TVX_CHECK_MAIN_THREAD();
  userDefaults_->setObject(tvx::Value(enabled ? "1" : "0"), kV2UserEnabledKey);
}

void TVXPAIDManager::importPAIDDataWithV1Identifier(const std::optional<TVXPAIDIdentifier>& identifier) {
  TVX_CHECK_MAIN_THREAD();
  // An import also passes through update(), so it reaches the suite only while storage is allowed.
  // Importing none into an empty slot does nothing.
  if (!PAIDV1_) update(PAIDV1_, {kV1Key, kV1TimestampKey}, identifier);
}

void TVXPAIDManager::importPAIDDataWithV2IdentifierV2UserEnabled(const std::optional<TVXPAIDIdentifier>& identifier,
                                                                 bool enabled) {
  TVX_CHECK_MAIN_THREAD();
  if (!PAIDV2_) update(PAIDV2_, {kV2Key, kV2TimestampKey}, identifier);
  // Only "off" is carried over; a true value must not undo a choice already stored as off.
  if (!enabled) setPAIDV2UserEnabled(false);
}

void TVXPAIDManager::setStorageAllowed(bool allowed) {
  TVX_CHECK_MAIN_THREAD();
  if (allowed) {
    // While storage is allowed, update() keeps the suite in step, so there is nothing to write.
    if (storageAllowed_) return;
    storageAllowed_ = true;
    write(PAIDV1_, {kV1Key, kV1TimestampKey});
    write(PAIDV2_, {kV2Key, kV2TimestampKey});
    return;
  }
  // This runs even when storage was never allowed: a first call with false drops what the
  // constructor loaded.
  PAIDV1_.reset();
  PAIDV2_.reset();
  write(std::nullopt, {kV1Key, kV1TimestampKey});
  write(std::nullopt, {kV2Key, kV2TimestampKey});
  storageAllowed_ = false;
}

bool TVXPAIDManager::synchronize() {
  TVX_CHECK_MAIN_THREAD();
  return userDefaults_->synchronize();
}
