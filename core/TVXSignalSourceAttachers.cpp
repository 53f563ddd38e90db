/*
 * Builds signal sources through the factories and stores them on a request's targeting, one group
 * per function. A null targeting turns every function into a no-op, and the two that take arrays
 * also do nothing for an empty array. The targeting keeps one source per key, so a repeated call
 * replaces the earlier source. Attach before the targeting's map is read for a collection, because
 * that read hands out a copy.
 */
#include "core/TVXSignalSourceAttachers.h"

#include "core/TVXTargeting.h"
#include "signals/TVXGestureSignals.h"
#include "signals/TVXNativeAdSettings.h"
#include "signals/TVXRequestStatisticsSignals.h"
#include "signals/TVXSignalSourceFactories.h"
#include "signals/TVXSignalSourceKeys.h"

void TVXAttachAdRequestSignalSourcesToTargeting(const std::shared_ptr<TVXTargeting>& targeting) {
  if (!targeting) return;
  // The targeting owns its sources, and two of them receive this provider. Capturing the targeting
  // strongly would let it keep itself alive through its own map.
  std::weak_ptr<TVXTargeting> weakTargeting = targeting;
  TVXSceneProvider scene = [weakTargeting]() -> std::shared_ptr<tvx::WindowScene> {
    // Locking on each call reads the scene as it is at that moment. After the targeting is
    // released the provider yields null.
    auto strong = weakTargeting.lock();
    return strong ? strong->scene() : nullptr;
  };
  targeting->setSignalSourceForKey(TVXRequestStatisticsSignals::sharedInstance(), TVXSignalSourceKeyRequestStatistics);
  targeting->setSignalSourceForKey(TVXStaticGesturesSignalSource(), TVXSignalSourceKeyGesture);
  targeting->setSignalSourceForKey(TVXCanMakePaymentsSignalSource(), TVXSignalSourceKeyPayments);
  targeting->setSignalSourceForKey(TVXSceneSizeSignalSource(scene), TVXSignalSourceKeySceneSize);
  targeting->setSignalSourceForKey(TVXSafeAreaDimensionsSignalSource(scene), TVXSignalSourceKeySafeAreaDimensions);
  targeting->setSignalSourceForKey(TVXRequestIdentifierSignalSource(), TVXSignalSourceKeyRequestIdentifier);
}

void TVXAttachAdSlotSignalSourcesToTargeting(const std::shared_ptr<TVXTargeting>& targeting, TVXAdSize adSize) {
  if (!targeting) return;
  // Two separate tests rather than a choice: a size with both flags gets both sources, a plain
  // banner gets none.
  if (TVXAdSizeIsInlineAdaptive(adSize)) {
    targeting->setSignalSourceForKey(TVXInlineAdaptiveSlotSignalSource(), TVXSignalSourceKeyInlineAdaptiveSize);
  }
  if (TVXAdSizeIsInterscroller(adSize)) {
    targeting->setSignalSourceForKey(TVXInterscrollerSlotSignalSource(), TVXSignalSourceKeyInterscrollerSize);
  }
}

void TVXAttachAdSizeSignalSourcesToTargeting(const std::shared_ptr<TVXTargeting>& targeting, TVXAdSize adSize) {
  if (targeting) targeting->setSignalSourceForKey(TVXStaticAdSizeSignalSource(adSize), TVXSignalSourceKeyAdSize);
}

void TVXAttachAdSizesSignalSourcesToTargeting(const std::shared_ptr<TVXTargeting>& targeting, const tvx::Array& sizes) {
  // An empty list leaves a source set earlier under this key in place; it does not clear it.
  if (!targeting || sizes.empty()) return;
  targeting->setSignalSourceForKey(TVXStaticValidAdSizesSignalSource(sizes), TVXSignalSourceKeyValidAdSize);
}

void TVXAttachCustomFormatIDsSignalSourcesToTargeting(const std::shared_ptr<TVXTargeting>& targeting,
                                                      const tvx::Array& ids) {
  // Only the raw list is tested here, so a list whose IDs all turn out unusable still registers a
  // source.
  if (!targeting || ids.empty()) return;
  targeting->setSignalSourceForKey(TVXCustomFormatIDsTypeSignalSource(ids), TVXSignalSourceKeyCustomFormatIDs);
}

void TVXAttachTemplateNamesSignalSourcesToTargeting(const std::shared_ptr<TVXTargeting>& targeting,
                                                    const std::set<std::string>& names) {
  if (targeting) targeting->setSignalSourceForKey(TVXTemplateNamesSignalSource(names), TVXSignalSourceKeyTemplateNames);
}

void TVXAttachNativeAdSettingsSignalSourcesToTargeting(const std::shared_ptr<TVXTargeting>& targeting) {
  if (targeting) targeting->setSignalSourceForKey(TVXNativeAdSettingsSignalSource(), TVXSignalSourceKeyNativeAdSettings);
}

void TVXAttachRewardedAdSignalSourcesToTargeting(const std::shared_ptr<TVXTargeting>& targeting) {
  if (targeting) targeting->setSignalSourceForKey(TVXRewardedAdSignalSource(), TVXSignalSourceKeyRewardedAd);
}
