// The registry of bidding adapters: which adapter classes bid on the requests of an ad unit and
// ad type, with their credentials, and the app-wide signal adapters, which take part in every
// request. Rebuilt from the remote configuration when it is updated or its cache expires.
// Any thread, except the registry's own lock queue. The tables live on the lock queue; a lookup
// asks the ad-unit settings for ancestors before it enters the queue, so the registry never
// waits for the settings' queue while it holds its own (checked in debug builds).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TavrixMobileAds/TVXMediationAdConfiguration.h"
#include "TavrixMobileAds/TVXMediationAdapter.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Value.h"

class TVXRTBAdapterManager : public tvx::Object {
 public:
  using CredentialsList = std::vector<std::shared_ptr<TVXMediationCredentials>>;
  // Ad unit ID -> ad type -> class names.
  using NameTable = std::map<std::string, std::map<std::string, std::set<std::string>>>;
  // Class name -> ad unit ID -> ad type -> credentials, one per network entry.
  using CredentialsTable = std::map<std::string, std::map<std::string, std::map<std::string, CredentialsList>>>;
  // What one rebuild makes of the ad unit entries.
  struct AdUnitTables {
    NameTable names;
    CredentialsTable credentials;
  };
  // Ad type -> the ad unit's nearest ancestor for it, when there is one.
  using Ancestors = std::map<std::string, std::string>;

  // The one instance, made on first use.
  static std::shared_ptr<TVXRTBAdapterManager> sharedInstance();
  // A new registry that observes the remote configuration and builds its tables once.
  static std::shared_ptr<TVXRTBAdapterManager> create();

  // Rebuilds both parts from the cached configuration: the configuration is read here, the
  // tables are replaced asynchronously on the lock queue.
  void updateAdapters();

  // The class names registered for the ad unit and any of the ad types (each once, in no set
  // order); nullopt when "tvxs:rtb_mediation_enabled" is off.
  std::optional<std::vector<std::string>> registeredAdapterNamesForAdUnitIDAdTypes(
      const std::string& adUnitID, const std::vector<std::string>& adTypes) const;
  // The signal adapter entries as received; nullopt before any or when they are switched off.
  std::optional<tvx::Array> registeredSignalAdapterBundles() const;
  // The credentials of the class for the ad unit and ad types (typed ones first, then the
  // app-wide ones), or null when none was found.
  std::shared_ptr<TVXRTBMediationSignalsConfiguration> credentialsForAdapterClassNameAdUnitIDAdTypes(
      const std::string& className, const std::string& adUnitID, const std::vector<std::string>& adTypes) const;

  // The tables of the ad unit entries ("ad_unit_id_settings"), with an error event for each
  // element skipped; the events name an entry's keys and format, never its credentials. A class
  // that is absent or does not bid is kept only with `keepUnusableClasses`
  // (enable_adapter_fails_to_instantiate_errors). Any thread; reads the class registry.
  static AdUnitTables adUnitTablesFromSettings(const tvx::Array& adUnitSettings, bool keepUnusableClasses);

  std::string description() const override { return "<TVXRTBAdapterManager>"; }

  TVXRTBAdapterManager();  // create() only

 private:
  void start();
  // The ancestors of the ad unit for the ad types. Never on the lock queue.
  Ancestors ancestorsForAdUnitID(const std::string& adUnitID, const std::vector<std::string>& adTypes) const;
  // On the lock queue.
  const std::set<std::string>* namesForAdUnitIDAdType(const std::string& adUnitID, const std::string& adType,
                                                      const Ancestors& ancestors) const;
  std::optional<CredentialsList> typedCredentials(const std::string& className, const std::string& adUnitID,
                                                  const std::string& adType, const Ancestors& ancestors) const;
  std::optional<CredentialsList> untypedCredentials(const std::string& className, const std::string& adType) const;

  tvx::DispatchQueueRef lockQueue_;
  std::shared_ptr<TVXObserverCollection> observers_;
  // On lockQueue_.
  std::optional<tvx::Array> signalAdapterBundles_;
  AdUnitTables tables_;
  std::map<std::string, tvx::Dictionary> untypedCredentials_;
};

// A short account of a configuration value for error events: a dictionary's keys (and its
// "format" when that is a string), an array's length, else the value's kind. Never the
// values themselves, which may hold credentials.
std::string TVXRedactedConfigurationDescription(const tvx::Value& value);
