// The remote configuration's settings for single ad units and ad types, and its inheritance
// patterns, by which an ad unit without settings of its own borrows those of an ancestor.
// Both tables are rebuilt from the cached configuration whenever it is updated or expires.
// Any thread, except on the lock queue itself. The tables live on the serial lock queue; each
// rebuild reads the cache and replaces both tables inside one block there, so rebuilds apply
// in the order they were asked for and a reader sees one configuration's tables, never a mix
// and never an older configuration after a newer one.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Value.h"
#include "settings/TVXAdUnitInheritancePattern.h"

// The bus notification after the remote configuration was updated.
inline constexpr char TVXAdUnitIDSettingsRemoteConfigurationUpdateNotification[] = "com.tavrix.cld.update.did";

class TVXAdUnitIDSettings : public tvx::Object {
 public:
  // Ad type -> patterns, in the configuration's order.
  using PatternTable = std::map<std::string, std::vector<std::shared_ptr<TVXAdUnitInheritancePattern>>, std::less<>>;
  // Ad unit ID -> ad type -> settings dictionary.
  using SettingsTable = std::map<std::string, std::map<std::string, tvx::Dictionary, std::less<>>, std::less<>>;

  // The one instance, made on first use.
  static std::shared_ptr<TVXAdUnitIDSettings> sharedInstance();
  // A new instance that observes the configuration's notifications and builds its tables once.
  static std::shared_ptr<TVXAdUnitIDSettings> create();

  // Rebuilds both tables from the cached configuration (asynchronously, on the lock queue).
  void updateValues();

  // The first pattern for the ad type that covers the ad unit, or nullopt.
  std::optional<std::string> nearestAncestorOfAdUnitIDAdType(std::string_view adUnitID, std::string_view adType) const;
  // The ad unit's own settings for the ad type, else its nearest ancestor's (one level only),
  // else nullopt.
  std::optional<tvx::Dictionary> settingsForAdUnitIDAdType(std::string_view adUnitID, std::string_view adType) const;

  // The tables of a configuration's "ad_unit_patterns" and "ad_unit_id_settings", with error
  // events for the elements that are skipped. Any thread.
  static PatternTable patternTableFromConfiguration(const tvx::Dictionary& adUnitPatterns);
  static SettingsTable settingsTableFromConfiguration(const tvx::Array& adUnitSettings);
  // The lookups over given tables.
  static std::optional<std::string> nearestAncestorInTable(const PatternTable& patterns, std::string_view adUnitID,
                                                           std::string_view adType);
  static const tvx::Dictionary* settingsInTable(const SettingsTable& settings, std::string_view adUnitID,
                                                std::string_view adType);

  std::string description() const override { return "<TVXAdUnitIDSettings>"; }

  TVXAdUnitIDSettings();  // create() only

 private:
  void start();

  tvx::DispatchQueueRef lockQueue_;
  std::shared_ptr<TVXObserverCollection> observers_;
  // On lockQueue_.
  PatternTable adUnitPatterns_;
  SettingsTable adUnitIDSettings_;
};
