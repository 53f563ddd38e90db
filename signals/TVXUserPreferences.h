// The privacy configuration: sent by the ad server or taken from the setting default_pr_config,
// it decides whether requests may carry identifiers. Watched keys of the standard user defaults
// (prefs_config_defaults_array, the consent state) drop the server's configuration when they
// change; a changed default drops it too. The cached configuration persists in the SQL storage
// ("pr_config"). It also holds the publisher's and the user's switches of the per-app
// identifiers, tells their store (TVXPAIDManager) whether it may persist them, and moves the
// identifiers of the older storage layout into it at start. As the signal source "up" it adds
// the privacy, test-mode and identity entries.
// Any thread. The configuration lives on the "user-preferences" lock queue; user-defaults
// observation and every call into the identifier store run on the main thread.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "foundation/TVXKeyValueObserver.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Dispatch.h"
#include "signals/TVXPAIDManager.h"
#include "signals/TVXSignalSource.h"

class TVXUserPreferences : public TVXSignalSource {
 public:
  static std::shared_ptr<TVXUserPreferences> sharedInstance();
  // A new instance, set up as at start (reads its settings and the stored configuration, then
  // on the main queue observes user defaults, informs the identifier store and migrates).
  static std::shared_ptr<TVXUserPreferences> create();

  // Moves the identifiers of the older layout (SQL storage "pauid…") into the identifier store.
  // The older keys are cleared once the store has written what it took. Main thread only.
  static void migratePAUID();
  static void migratePAUIDV2();

  // Applies a configuration (null: drop the server's) unless an update with a later timestamp
  // (seconds since boot) was applied already. Asynchronous, on the lock queue.
  void setPreferencesConfigurationTimestamp(std::optional<tvx::Dictionary> configuration, double timestamp);
  // Not on the lock queue: the effective configuration.
  tvx::Dictionary preferencesConfiguration() const;
  // Not on the lock queue: false when the effective configuration's "tvx_idless" reads as true.
  bool identifiersAllowed() const;

  // The switches of the per-app identifiers; each takes effect on the main queue.
  void setPAUIDEnabledByUser(bool enabled);
  // Turning it off (from on or never set) resets identifier version 2.
  void setPAUIDEnabledByPublisher(bool enabled);
  // The stored publisher switch; none when never set.
  std::optional<bool> PAUIDEnabledByPublisher() const;
  void resetPAUID();

  bool respondsToSelector(std::string_view selector) const override;
  // Gathers the entries that need no main thread on the calling thread (the collecting one);
  // the block, for the main queue, adds the identifier store's.
  void getSignalUpdateQueueSignalCreationBlock(tvx::DispatchQueueRef& queue, TVXSignalCreationBlock& block) override;
  // "auth_status", "test_mode", "test_request", "adtest", "pii" ("rdid", "is_lat", "idtype",
  // "vid"), "client_purpose_one" on the calling thread, then on the main queue "pauid",
  // "pauid_tm", "pauid_v2", "pauid_tm_v2", "pauid_user_enabled", "pauid_pub_enabled". The
  // completion runs on the main queue.
  void signalsWithCompletionHandler(const std::function<void(std::shared_ptr<TVXStaticSignal>)>& completion) const;

  std::string description() const override { return "<TVXUserPreferences>"; }

  TVXUserPreferences();

 private:
  void start();
  // Lock queue.
  void lockQueueSetPreferencesConfiguration(std::optional<tvx::Dictionary> configuration, double timestamp,
                                            bool defaultPreferencesUpdated);
  bool lockQueueIdentifiersAllowed() const;
  const tvx::Dictionary& lockQueuePreferencesConfiguration() const;
  void updateDefaultAppMeasurementConfiguration();
  void updatePAUIDGestures() const;
  // Main thread.
  void handleAppMeasurementConfigurationUserDefaultsDidChange();
  void checkForUserDefaultsChange();
  void updateCachedUserDefaults() const;
  tvx::Dictionary observedUserDefaults() const;
  // The entries and the settings read off the main thread; the identifier store's entries
  // added to them on the main thread.
  struct GatheredSignals;
  GatheredSignals gatherSignals() const;
  struct StoreReadings;
  static StoreReadings readIdentifierStore(const GatheredSignals& gathered);
  static void addIdentifierStoreEntries(tvx::Dictionary& entries, const StoreReadings& readings);

  tvx::DispatchQueueRef lockQueue_;
  std::shared_ptr<TVXObserverCollection> observers_;
  std::vector<std::shared_ptr<TVXKeyValueObserverController>> userDefaultsObservers_;  // main thread
  std::optional<tvx::Dictionary> cachedPreferencesConfiguration_;                     // lock queue
  tvx::Dictionary defaultPreferencesConfiguration_;                                   // lock queue
  double configurationLastUpdatedTimestamp_ = 0;                                      // lock queue
  std::vector<std::string> observedPreferencesConfigurationKeys_;
  bool preferencesUpdateInProgress_ = false;  // main thread
  double perAppIdentifierTTL_;
  double perAppIdentifierV2TTL_;
};
