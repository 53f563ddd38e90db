// The privacy configuration: sent by the ad server or taken from the setting default_pr_config,
// it decides whether requests may carry identifiers. Watched keys of the standard user defaults
// (prefs_config_defaults_array, the consent state) drop the server's configuration when they
// change; a changed default drops it too. The cached configuration persists in the SQL storage
// ("pr_config"). As the signal source "up" it adds the privacy and identity entries.
// Any thread; the configuration lives on the "user-preferences" lock queue; user-defaults
// observation runs on the main thread. The per-app identifiers (and their switches, migration
// and interaction-signal recording) and the test-device entries join when their owners exist.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "foundation/TVXKeyValueObserver.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Dispatch.h"
#include "signals/TVXSignalSource.h"

class TVXUserPreferences : public TVXSignalSource {
 public:
  static std::shared_ptr<TVXUserPreferences> sharedInstance();
  // A new instance, set up as at start (reads its settings and the stored configuration).
  static std::shared_ptr<TVXUserPreferences> create();

  // Applies a configuration (null: drop the server's) unless an update with a later timestamp
  // (seconds since boot) was applied already. Asynchronous, on the lock queue.
  void setPreferencesConfigurationTimestamp(std::optional<tvx::Dictionary> configuration, double timestamp);
  // Not on the lock queue: the effective configuration.
  tvx::Dictionary preferencesConfiguration() const;
  // Not on the lock queue: false when the effective configuration's "tvx_idless" reads as true.
  bool identifiersAllowed() const;

  bool respondsToSelector(std::string_view selector) const override;
  // A block that builds the entries on a global queue.
  void getAsynchronousSignalCreationBlock(TVXAsynchronousSignalCreationBlock& block) override;
  // "auth_status", "pii" ("rdid", "is_lat", "idtype", "vid"), "client_purpose_one".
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
  // Main thread.
  void handleAppMeasurementConfigurationUserDefaultsDidChange();
  void checkForUserDefaultsChange();
  void updateCachedUserDefaults() const;
  tvx::Dictionary observedUserDefaults() const;

  tvx::DispatchQueueRef lockQueue_;
  std::shared_ptr<TVXObserverCollection> observers_;
  std::vector<std::shared_ptr<TVXKeyValueObserverController>> userDefaultsObservers_;  // main thread
  std::optional<tvx::Dictionary> cachedPreferencesConfiguration_;                     // lock queue
  tvx::Dictionary defaultPreferencesConfiguration_;                                   // lock queue
  double configurationLastUpdatedTimestamp_ = 0;                                      // lock queue
  std::vector<std::string> observedPreferencesConfigurationKeys_;
  bool preferencesUpdateInProgress_ = false;  // main thread
};
