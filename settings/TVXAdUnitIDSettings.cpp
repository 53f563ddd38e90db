/*
 * Turns the cached remote configuration into two lookup tables and answers which settings apply to
 * an ad unit and ad type. A configuration notification leads to updateValues(), which queues a
 * rebuild on the serial lock queue; the two instance lookups run synchronously on the same queue
 * and so wait for rebuilds queued before them. Parsing and searching are static functions over
 * tables passed in, so they need no lock of their own; the instance methods add the queue around
 * them.
 */
#include "settings/TVXAdUnitIDSettings.h"

#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXResettableCache.h"
#include "settings/TVXCLDCache.h"

namespace {

constexpr const char* kKeyAdUnitID = "ad_unit_id";  // of a settings element
constexpr const char* kKeyFormat = "format";

}  // namespace

std::shared_ptr<TVXAdUnitIDSettings> TVXAdUnitIDSettings::sharedInstance() {
  // The cache is allocated once and never deleted, so it remains usable while other statics are
  // destroyed at exit.
  static auto* cache = new tvx::ResettableCache<std::shared_ptr<TVXAdUnitIDSettings>>("settings.ad-unit-id-settings", [] {
    return create();
  });
  return cache->get();
}

std::shared_ptr<TVXAdUnitIDSettings> TVXAdUnitIDSettings::create() {
  auto settings = std::make_shared<TVXAdUnitIDSettings>();
  // start() takes a weak pointer to the object, which needs an owning shared_ptr to exist, so it
  // cannot move into the constructor.
  settings->start();
  return settings;
}

TVXAdUnitIDSettings::TVXAdUnitIDSettings()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.ad-unit-settings", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::Default)),
      observers_(std::make_shared<TVXObserverCollection>()) {}

void TVXAdUnitIDSettings::start() {
  std::weak_ptr<TVXAdUnitIDSettings> weakSelf = tvx::weakFrom(this);
  // The object owns observers_, so a strong capture here would let it keep itself alive through
  // its own callback.
  auto update = [weakSelf](const tvx::Notification&) {
    if (auto self = weakSelf.lock()) self->updateValues();
  };
  observers_->addObserverForName(TVXAdUnitIDSettingsRemoteConfigurationUpdateNotification, TVXObserverCollection::allObjects(),
                                 nullptr, update);
  observers_->addObserverForName(TVXNotificationDidExpireRemoteConfigurationCache, TVXObserverCollection::allObjects(),
                                 nullptr, update);
  // The first build comes after the observers are registered, so a change arriving in between
  // still triggers a rebuild.
  updateValues();
}

void TVXAdUnitIDSettings::updateValues() {
  std::weak_ptr<TVXAdUnitIDSettings> weakSelf = tvx::weakFrom(this);
  // Read and built on the lock queue, so that two rebuilds asked for at once (an update and an
  // expiry) apply in order and the later one's reading of the cache wins.
  lockQueue_->async([weakSelf] {
    // Holding self for the whole block keeps the object alive until both tables are assigned; if
    // its last owner is already gone, the rebuild is dropped.
    auto self = weakSelf.lock();
    if (!self) return;
    self->adUnitPatterns_ = patternTableFromConfiguration(TVXCLDAdUnitPatterns());
    self->adUnitIDSettings_ = settingsTableFromConfiguration(TVXCLDAdUnitSettings());
  });
}

TVXAdUnitIDSettings::PatternTable TVXAdUnitIDSettings::patternTableFromConfiguration(const tvx::Dictionary& adUnitPatterns) {
  PatternTable table;
  for (const auto& [adType, list] : adUnitPatterns) {
    if (!list.isArray()) continue;
    // The entry is made before its elements are checked, so an ad type with only invalid patterns
    // gets an empty list, which the lookup treats like a missing one.
    auto& patterns = table[adType];
    for (const tvx::Value& element : list.arrayValue()) {
      if (auto pattern = TVXAdUnitInheritancePattern::create(element)) {
        patterns.push_back(std::move(pattern));
      } else {
        TVXPostErrorEvent(nullptr, "Invalid ad unit inheritance pattern. %@", element);
      }
    }
  }
  return table;
}

TVXAdUnitIDSettings::SettingsTable TVXAdUnitIDSettings::settingsTableFromConfiguration(const tvx::Array& adUnitSettings) {
  SettingsTable table;
  for (const tvx::Value& element : adUnitSettings) {
    if (!element.isDictionary()) {
      TVXPostErrorEvent(nullptr, "Invalid CLD settings object. Object: %@", element);
      continue;
    }
    tvx::Value adUnitID = TVXObjectForKeyIfIsKindOfClass(element, kKeyAdUnitID, TVXClass::String);
    tvx::Value format = TVXObjectForKeyIfIsKindOfClass(element, kKeyFormat, TVXClass::String);
    // An element without both strings is skipped with no error event, unlike one that is not a
    // dictionary.
    if (adUnitID.isNull() || format.isNull()) continue;
    auto& byType = table[adUnitID.stringValue()];
    // The first element for a pair wins; later ones are reported and dropped.
    if (byType.count(format.stringValue())) {
      TVXPostErrorEvent(nullptr,
                        "Multiple CLD settings found for the same ad unit / ad type pair. Ad unit ID: %@, Ad Type: %@",
                        adUnitID, format);
      continue;
    }
    // The whole element is stored, including its ad unit ID and format keys.
    byType.emplace(format.stringValue(), element.dictionaryValue());
  }
  return table;
}

std::optional<std::string> TVXAdUnitIDSettings::nearestAncestorInTable(const PatternTable& patterns,
                                                                       std::string_view adUnitID, std::string_view adType) {
  auto it = patterns.find(adType);
  if (it == patterns.end()) return std::nullopt;
  for (const auto& pattern : it->second) {
    // Nearest means first in list order, not closest by ID: if two patterns cover an ad unit, the
    // earlier one gives the ancestor.
    if (pattern->isAncestorOfAdUnitID(adUnitID)) return pattern->adUnitID();
  }
  return std::nullopt;
}

// The result points into the given table and dangles once that table is replaced, so callers on
// the live tables must copy it before leaving the lock queue.
const tvx::Dictionary* TVXAdUnitIDSettings::settingsInTable(const SettingsTable& settings, std::string_view adUnitID,
                                                            std::string_view adType) {
  auto unit = settings.find(adUnitID);
  if (unit == settings.end()) return nullptr;
  auto type = unit->second.find(adType);
  return type == unit->second.end() ? nullptr : &type->second;
}

std::optional<std::string> TVXAdUnitIDSettings::nearestAncestorOfAdUnitIDAdType(std::string_view adUnitID,
                                                                                std::string_view adType) const {
  return lockQueue_->sync([&] { return nearestAncestorInTable(adUnitPatterns_, adUnitID, adType); });
}

std::optional<tvx::Dictionary> TVXAdUnitIDSettings::settingsForAdUnitIDAdType(std::string_view adUnitID,
                                                                             std::string_view adType) const {
  // One block: the ancestor and the settings come from the same tables.
  return lockQueue_->sync([&]() -> std::optional<tvx::Dictionary> {
    if (const tvx::Dictionary* own = settingsInTable(adUnitIDSettings_, adUnitID, adType)) return *own;
    auto ancestor = nearestAncestorInTable(adUnitPatterns_, adUnitID, adType);
    if (!ancestor) return std::nullopt;
    // The search ends at this ancestor's own entry. If A inherits from B and B from C, and only C
    // has settings, A gets nullopt.
    if (const tvx::Dictionary* inherited = settingsInTable(adUnitIDSettings_, *ancestor, adType)) return *inherited;
    return std::nullopt;
  });
}
