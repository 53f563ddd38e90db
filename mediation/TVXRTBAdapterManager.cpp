/*
 * Turns the cached remote configuration into lookup tables for bidding adapters and answers
 * queries from them. A rebuild reads the settings and the class registry on the caller's thread,
 * then posts finished tables to a serial queue, so a query sees a table before or after its
 * replacement and never half built. A query resolves the ad unit's ancestors first, off the queue,
 * and then does its table lookups in one block on it. The ad-unit tables and the app-wide entries
 * are posted as separate blocks, so a query can run between the two.
 */
#include "mediation/TVXRTBAdapterManager.h"

#include <set>

#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/ThreadChecks.h"
#include "settings/TVXAdUnitIDSettings.h"
#include "settings/TVXCLDCache.h"

namespace {

// Whether a class named in "rtb_adapters" goes into the tables.
bool considersAdapterClassName(const std::string& name, bool keepUnusableClasses) {
  // With the flag set the class registry is not asked at all, so names of absent classes pass too.
  return keepUnusableClasses || TVXClassConformsToProtocol(TVXAdapterClassForName(name), "TVXRTBAdapter");
}

}  // namespace

// A dictionary whose one key "format" holds "banner" gives "{keys: format; format: banner}", and
// an array of three gives "(array of 3)". Nested values are not descended into.
std::string TVXRedactedConfigurationDescription(const tvx::Value& value) {
  if (value.isDictionary()) {
    std::string text = "{keys: ";
    bool first = true;
    for (const auto& [key, element] : value.dictionaryValue()) {
      if (!first) text += ", ";
      text += key;
      first = false;
    }
    const tvx::Value* format = value.find("format");
    if (format && format->isString()) text += "; format: " + format->stringValue();
    return text + "}";
  }
  if (value.isArray()) return "(array of " + std::to_string(value.arrayValue().size()) + ")";
  return std::string("(") + value.kindName() + ")";
}

std::shared_ptr<TVXRTBAdapterManager> TVXRTBAdapterManager::sharedInstance() {
  // The cache object is never deleted, so it stays usable during static destruction. The instance
  // comes from create(), so it already observes the configuration and has queued its first tables.
  static auto* cache = new tvx::ResettableCache<std::shared_ptr<TVXRTBAdapterManager>>("mediation.rtb-adapter-manager",
                                                                                      [] { return create(); });
  return cache->get();
}

std::shared_ptr<TVXRTBAdapterManager> TVXRTBAdapterManager::create() {
  auto manager = std::make_shared<TVXRTBAdapterManager>();
  // Kept out of the constructor because start() takes a weak pointer to the object, which needs a
  // shared owner to exist first.
  manager->start();
  return manager;
}

TVXRTBAdapterManager::TVXRTBAdapterManager()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.adapter-manager", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::UserInitiated)),
      observers_(std::make_shared<TVXObserverCollection>()) {}

void TVXRTBAdapterManager::start() {
  // Weak, since this object owns the observers: a strong capture in their blocks would keep the
  // registry alive through itself.
  std::weak_ptr<TVXRTBAdapterManager> weakSelf = tvx::weakFrom(this);
  auto update = [weakSelf](const tvx::Notification&) {
    if (auto self = weakSelf.lock()) self->updateAdapters();
  };
  observers_->addObserverForName(TVXAdUnitIDSettingsRemoteConfigurationUpdateNotification,
                                 TVXObserverCollection::allObjects(), nullptr, update);
  observers_->addObserverForName(TVXNotificationDidExpireRemoteConfigurationCache, TVXObserverCollection::allObjects(),
                                 nullptr, update);
  // Observers are in place before the first build, so an update arriving in between causes another
  // rebuild and is not missed.
  updateAdapters();
}

void TVXRTBAdapterManager::updateAdapters() {
  std::weak_ptr<TVXRTBAdapterManager> weakSelf = tvx::weakFrom(this);
  // When the setting is off the existing ad-unit tables are left as they are; the name lookup
  // checks the setting itself and answers nullopt.
  if (tvx::setting(tvx::settings::RTBMediationEnabled)) {
    // Built here, off the queue: the class lookups and error events need nothing of it.
    auto tables = adUnitTablesFromSettings(TVXCLDAdUnitSettings(),
                                           tvx::setting(tvx::settings::EnableAdapterFailsToInstantiateErrors));
    // The lambda is mutable so that the tables can be moved into place, which keeps the time on
    // the queue short. If the registry is gone by then, they are dropped.
    lockQueue_->async([weakSelf, tables = std::move(tables)]() mutable {
      if (auto self = weakSelf.lock()) self->tables_ = std::move(tables);
    });
  }
  const bool appWide = tvx::setting(tvx::settings::AppWideMediationAdaptersEnabled);
  // Both stay empty when the setting is off and are still posted below, so switching it off clears
  // what an earlier build stored.
  std::optional<tvx::Array> bundles;
  std::map<std::string, tvx::Dictionary> untyped;
  if (appWide) {
    bundles = TVXCLDSignalAdapterSettings();
    for (const auto& entry : *bundles) {
      tvx::Value name = TVXObjectForKeyIfIsKindOfClass(entry, "adapter_class_name", TVXClass::String);
      tvx::Value data = TVXObjectForKeyIfIsKindOfClass(entry, "data", TVXClass::Dictionary);
      // For a name that occurs twice the last data wins. An entry without a data dictionary stays
      // in the bundles but gets no credentials.
      if (name.isString() && data.isDictionary()) untyped[name.stringValue()] = data.dictionaryValue();
    }
  }
  lockQueue_->async([weakSelf, bundles = std::move(bundles), untyped = std::move(untyped)]() mutable {
    auto self = weakSelf.lock();
    if (!self) return;
    self->signalAdapterBundles_ = std::move(bundles);
    self->untypedCredentials_ = std::move(untyped);
  });
}

TVXRTBAdapterManager::AdUnitTables TVXRTBAdapterManager::adUnitTablesFromSettings(const tvx::Array& adUnitSettings,
                                                                                   bool keepUnusableClasses) {
  AdUnitTables tables;
  for (const tvx::Value& entry : adUnitSettings) {
    if (!entry.isDictionary()) {
      TVXPostErrorEvent(nullptr, "Ad unit ID settings contains invalid object. Object: %@",
                        TVXRedactedConfigurationDescription(entry));
      continue;
    }
    tvx::Value configuration = TVXObjectForKeyIfIsKindOfClass(entry, "mediation_config", TVXClass::Dictionary);
    // A missing or mistyped key reads as an empty array or string here and in the lookups below,
    // so an incomplete entry adds nothing rather than stopping the build.
    tvx::Value networks = TVXObjectForKeyIfIsKindOfClass(configuration, "ad_networks", TVXClass::Array);
    const std::string adUnitID =
        TVXObjectForKeyIfIsKindOfClass(entry, "ad_unit_id", TVXClass::String).stringValue();
    const std::string format = TVXObjectForKeyIfIsKindOfClass(entry, "format", TVXClass::String).stringValue();
    // Creates an entry with no ad types, so a unit without adapters is present but empty; a lookup
    // for it still finds no type and goes on to the ancestor.
    if (!adUnitID.empty()) tables.names[adUnitID];
    for (const tvx::Value& network : networks.arrayValue()) {
      tvx::Value adapters = TVXObjectForKeyIfIsKindOfClass(network, "rtb_adapters", TVXClass::Array);
      for (const tvx::Value& name : adapters.arrayValue()) {
        if (!name.isString()) {
          TVXPostErrorEvent(nullptr, "RTB adapter settings contains invalid object. Object: %@",
                            TVXRedactedConfigurationDescription(name));
          continue;
        }
        const std::string& className = name.stringValue();
        // Tested before the format, so a rejected class causes no event about a missing format.
        if (!considersAdapterClassName(className, keepUnusableClasses)) continue;
        // Posted for each accepted class name, not once for the entry: three adapters in an entry
        // without a format give three events.
        if (format.empty()) {
          TVXPostErrorEvent(nullptr, "Found RTB adapter settings with no format. Configuration: %@",
                            TVXRedactedConfigurationDescription(entry));
          continue;
        }
        tvx::Value data = TVXObjectForKeyIfIsKindOfClass(network, "data", TVXClass::Dictionary);
        // Dropped without an event. Since the name is added only after this test, a class listed
        // for a unit and type has credentials there as well.
        if (!data.isDictionary() || data.dictionaryValue().empty() || adUnitID.empty()) continue;
        // A class named by two networks of the same unit and format gets two credentials objects,
        // in configuration order, while the set below holds its name once.
        tables.credentials[className][adUnitID][format].push_back(
            std::make_shared<TVXMediationCredentials>(TVXAdFormatForAdType(format), data));
        tables.names[adUnitID][format].insert(className);
      }
    }
  }
  return tables;
}

TVXRTBAdapterManager::Ancestors TVXRTBAdapterManager::ancestorsForAdUnitID(const std::string& adUnitID,
                                                                           const std::vector<std::string>& adTypes) const {
  // The settings have a lock queue of their own: asking them from inside ours would order the
  // two queues, so they are asked first.
  if (tvx::kThreadChecksEnabled && lockQueue_->isCurrent()) {
    tvx::threadCheckFailed("the ad-unit settings must not be asked on the adapter manager's queue", __func__, __FILE__,
                           __LINE__);
  }
  Ancestors ancestors;
  if (adUnitID.empty()) return ancestors;
  auto settings = TVXAdUnitIDSettings::sharedInstance();
  for (const auto& adType : adTypes) {
    // An ad type without an ancestor gets no key, which the lookups read as having nothing to fall
    // back on.
    if (auto ancestor = settings->nearestAncestorOfAdUnitIDAdType(adUnitID, adType)) ancestors[adType] = *ancestor;
  }
  return ancestors;
}

std::optional<std::vector<std::string>> TVXRTBAdapterManager::registeredAdapterNamesForAdUnitIDAdTypes(
    const std::string& adUnitID, const std::vector<std::string>& adTypes) const {
  if (!tvx::setting(tvx::settings::RTBMediationEnabled)) return std::nullopt;
  const Ancestors ancestors = ancestorsForAdUnitID(adUnitID, adTypes);
  std::set<std::string> names;
  // Waits for the rebuild blocks queued earlier, so a query made right after updateAdapters() sees
  // its result. Names are copied inside the block because the returned pointers refer to tables_,
  // which the next rebuild replaces.
  lockQueue_->sync([&] {
    if (adUnitID.empty()) return;
    for (const auto& adType : adTypes) {
      if (const auto* found = namesForAdUnitIDAdType(adUnitID, adType, ancestors)) names.insert(found->begin(), found->end());
    }
  });
  return std::vector<std::string>(names.begin(), names.end());
}

std::optional<tvx::Array> TVXRTBAdapterManager::registeredSignalAdapterBundles() const {
  return lockQueue_->sync([&] { return signalAdapterBundles_; });
}

std::shared_ptr<TVXRTBMediationSignalsConfiguration> TVXRTBAdapterManager::credentialsForAdapterClassNameAdUnitIDAdTypes(
    const std::string& className, const std::string& adUnitID, const std::vector<std::string>& adTypes) const {
  const Ancestors ancestors = ancestorsForAdUnitID(adUnitID, adTypes);
  // Kept apart from the list, because an empty list can count as found. The caller then gets a
  // configuration without credentials instead of null, and TVXRTBRequestParametersWithTargeting
  // makes a substitute only for null.
  bool found = false;
  CredentialsList credentials;
  lockQueue_->sync([&] {
    for (const auto& adType : adTypes) {
      auto typed = typedCredentials(className, adUnitID, adType, ancestors);
      auto untyped = untypedCredentials(className, adType);
      if (!typed && !untyped) continue;
      found = true;
      // The order is per ad type: for banner and native the list holds banner typed, banner
      // app-wide, native typed, native app-wide.
      if (typed) credentials.insert(credentials.end(), typed->begin(), typed->end());
      if (untyped) credentials.insert(credentials.end(), untyped->begin(), untyped->end());
    }
  });
  if (!found) return nullptr;
  return std::make_shared<TVXRTBMediationSignalsConfiguration>(std::move(credentials));
}

const std::set<std::string>* TVXRTBAdapterManager::namesForAdUnitIDAdType(const std::string& adUnitID,
                                                                         const std::string& adType,
                                                                         const Ancestors& ancestors) const {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  auto lookup = [&](const std::string& unit) -> const std::set<std::string>* {
    auto byUnit = tables_.names.find(unit);
    if (byUnit == tables_.names.end()) return nullptr;
    auto byType = byUnit->second.find(adType);
    return byType == byUnit->second.end() ? nullptr : &byType->second;
  };
  // The unit's own names replace the ancestor's; the two sets are never merged. The pointer is
  // valid only while the caller stays on the queue.
  if (const auto* own = lookup(adUnitID)) return own;
  auto ancestor = ancestors.find(adType);
  return ancestor == ancestors.end() ? nullptr : lookup(ancestor->second);
}

std::optional<TVXRTBAdapterManager::CredentialsList> TVXRTBAdapterManager::typedCredentials(
    const std::string& className, const std::string& adUnitID, const std::string& adType,
    const Ancestors& ancestors) const {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  auto byClass = tables_.credentials.find(className);
  auto lookup = [&](const std::string& unit) -> const CredentialsList* {
    if (byClass == tables_.credentials.end()) return nullptr;
    auto byUnit = byClass->second.find(unit);
    if (byUnit == byClass->second.end()) return nullptr;
    auto byType = byUnit->second.find(adType);
    return byType == byUnit->second.end() ? nullptr : &byType->second;
  };
  // Own credentials win outright, without adding the ancestor's.
  if (const auto* own = lookup(adUnitID)) return *own;
  auto ancestor = ancestors.find(adType);
  if (ancestor != ancestors.end()) {
    const auto* inherited = lookup(ancestor->second);
    // With an ancestor known, the answer counts as found even if the class has nothing there,
    // hence an empty list and not nullopt.
    return inherited ? *inherited : CredentialsList();
  }
  // Reached with neither own credentials for this type nor an ancestor. A class that has
  // credentials for another type of the unit still counts as found, with an empty list.
  if (byClass != tables_.credentials.end() && byClass->second.count(adUnitID)) return CredentialsList();
  return std::nullopt;
}

std::optional<TVXRTBAdapterManager::CredentialsList> TVXRTBAdapterManager::untypedCredentials(
    const std::string& className, const std::string& adType) const {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  auto found = untypedCredentials_.find(className);
  if (found == untypedCredentials_.end()) return std::nullopt;
  // Made anew for each query, because the stored data has no format of its own and takes that of
  // the ad type asked for.
  return CredentialsList{std::make_shared<TVXMediationCredentials>(TVXAdFormatForAdType(adType), tvx::Value(found->second))};
}
