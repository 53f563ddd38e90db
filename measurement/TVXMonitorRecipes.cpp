/*
 * Builds the monitors of a rendered ad and hands each to its owner in a fixed order. Monitors of
 * this module are created directly; those of other subsystems come from a shared set of factories
 * that is never changed in place, only replaced under a mutex. A recipe takes one reference to
 * that set at its start and uses it to the end, so a change made meanwhile affects the next recipe
 * and not the running one. The performance monitor at the centre of the file is driven by two
 * settings and may stall the caller.
 */
#include "measurement/TVXMonitorRecipes.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "TavrixMobileAds/TVXAdValue.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXWebAdViewInterface.h"
#include "measurement/TVXAdExposureMonitor.h"
#include "measurement/TVXAdLifecycleEventPingMonitor.h"
#include "measurement/TVXAdVisibilityMonitor.h"
#include "measurement/TVXImpressionMonitor.h"
#include "measurement/TVXManualImpressionMonitor.h"
#include "measurement/TVXMeasurementServices.h"
#include "measurement/TVXOnePixelImpressionMonitor.h"
#include "measurement/TVXPaidEventMonitor.h"
#include "measurement/TVXScrollMonitor.h"
#include "measurement/TVXViewVisibilityChangeMonitor.h"
#include "measurement/TVXViewVisibilityMonitor.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/ResetHooks.h"

namespace {

// The installed factories, replaced whole on each change, so that a recipe takes a reference
// to them instead of copying every factory.
std::mutex gFactoriesMutex;
// Returns a reference to the shared pointer itself, so gFactoriesMutex must be held for as long as
// the result is used.
std::shared_ptr<const TVXRecipeMonitorFactories>& factories() {
  static auto* installed = new std::shared_ptr<const TVXRecipeMonitorFactories>(std::make_shared<TVXRecipeMonitorFactories>());
  return *installed;
}
const bool kResetRegistered = tvx::registerResetHook("measurement.recipe_factories", [] { TVXResetRecipeMonitorFactories(); });

// The lock covers only the copy of the pointer. Factories are called after it is released, so one
// that installs or resets factories itself does not deadlock.
std::shared_ptr<const TVXRecipeMonitorFactories> installedFactories() {
  std::lock_guard lock(gFactoriesMutex);
  return factories();
}

template <class F>
void installIfSet(F& slot, const F& factory) {
  if (factory) slot = factory;
}

}  // namespace

void TVXInstallRecipeMonitorFactories(const TVXRecipeMonitorFactories& given) {
  (void)kResetRegistered;
  std::lock_guard lock(gFactoriesMutex);
  // The copy is made under the same lock as the replacement; otherwise two subsystems installing
  // at once could each start from the old set, and one would lose its factories.
  auto slots = std::make_shared<TVXRecipeMonitorFactories>(*factories());
  installIfSet(slots->refreshMonitor, given.refreshMonitor);
  installIfSet(slots->openActionMonitor, given.openActionMonitor);
  installIfSet(slots->inAppStoreMonitor, given.inAppStoreMonitor);
  installIfSet(slots->openDeeplinkMonitor, given.openDeeplinkMonitor);
  installIfSet(slots->signalsMonitor, given.signalsMonitor);
  installIfSet(slots->MRAIDActionMonitor, given.MRAIDActionMonitor);
  installIfSet(slots->videoActionMonitor, given.videoActionMonitor);
  factories() = std::move(slots);
}

void TVXResetRecipeMonitorFactories() {
  std::lock_guard lock(gFactoriesMutex);
  // An empty set rather than a null pointer, because the recipes and the next install dereference
  // it without a check.
  factories() = std::make_shared<TVXRecipeMonitorFactories>();
}

// MARK: - Performance monitor

std::shared_ptr<TVXAdPerformanceMonitor> TVXAdPerformanceMonitor::create() {
  int64_t size = tvx::setting(tvx::settings::MemoryBufferSizePerAd);
  double seconds = tvx::setting(tvx::settings::AdditionalLoadTimePerAd);
  // NaN must become 0 here: it compares false with everything, so the `seconds <= 0` test below
  // would not catch it and a monitor would be made for nothing.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  if (size <= 0 && seconds <= 0) return nullptr;

  auto monitor = std::make_shared<TVXAdPerformanceMonitor>();
  if (size > 0) {
    uint64_t bytes = static_cast<uint64_t>(size);
    // The size is checked against physical memory first, because calloc may accept a size the
    // device cannot back. A setting of 2^62 bytes therefore ends as a null buffer. calloc also
    // gives the zero fill.
    void* buffer = bytes <= tvx::ProcessInfo::physicalMemory() ? std::calloc(bytes, 1) : nullptr;
    if (buffer) {
      monitor->dataBuffer_ = static_cast<unsigned char*>(buffer);
      monitor->length_ = static_cast<size_t>(bytes);
    } else {
      // Only the buffer is given up: the monitor is still returned, with length 0, and a
      // configured delay still applies.
      TVXPostErrorEvent(nullptr, "Could not allocate the per-ad memory buffer of %@ bytes.", tvx::Value(size));
    }
  }
  if (seconds > 0) {
    // A stall of the calling thread on the platform clock; nothing ever signals the semaphore.
    tvx::DispatchSemaphore never;
    // The cap keeps the conversion to nanoseconds within int64_t: 9.0e9 s becomes 9.0e18 ns, just
    // under the limit of about 9.22e18. A usual value such as 0.5 s becomes 500,000,000 ns.
    never.wait(tvx::dispatchTime(tvx::kDispatchTimeNow, static_cast<int64_t>(std::min(seconds, 9.0e9) * 1e9)));
  }
  return monitor;
}

// The buffer came from calloc, so it is released with free; a null pointer, when there is no
// buffer, is fine for free.
TVXAdPerformanceMonitor::~TVXAdPerformanceMonitor() { std::free(dataBuffer_); }

// MARK: - Recipes

void TVXAttachCommonMonitors(const std::shared_ptr<TVXAdContent>& ad, const tvx::ViewRef& adView, const std::string& adType,
                             const tvx::Value& adConfiguration, const tvx::ObjectRef& messageSource) {
  if (!ad) return;
  TVXAdLifecycleEventPingMonitor::addMonitorToAd(ad, adView, adConfiguration);
  TVXImpressionMonitor::addMonitorToAd(ad, adConfiguration);
  // The last argument is true for exposure by visibility. adType is a std::string, so these
  // comparisons go by text and not by pointer.
  TVXAdExposureMonitor::addMonitorToAd(ad, adConfiguration, adType == TVXAdTypeBanner || adType == TVXAdTypeNative);
  TVXPaidEventMonitor::addMonitorToAd(ad, adConfiguration,
                                      [](const tvx::Value& dictionary) -> tvx::ObjectRef { return TVXAdValue::createWithDictionary(dictionary); });
  // create() may block here for the configured time, so the analytics monitor below is made only
  // after the stall.
  ad->addMonitor(TVXAdPerformanceMonitor::create());
  tvx::Value map = TVXObjectForKeyIfIsKindOfClass(adConfiguration, "analytics_event_name_to_parameters_map", TVXClass::Dictionary);
  // A missing or mistyped map becomes an empty dictionary and the factory is still called, so even
  // an ad with a bare configuration gets an analytics monitor where a factory is installed.
  ad->addMonitor(tvx::makeAnalyticsEventMonitor(ad, messageSource, map.isDictionary() ? map.dictionaryValue() : tvx::Dictionary()));
}

void TVXAttachCommonBannerMonitors(const std::shared_ptr<TVXAdContent>& ad, const tvx::ObjectRef& refreshMessageSource,
                                   const tvx::ViewRef& view, const tvx::Value& adConfiguration) {
  if (!ad) return;
  const auto installed = installedFactories();
  const TVXRecipeMonitorFactories& factories = *installed;
  // Samples the container `view`, with the ad passed beside it; the monitors after it work on the
  // ad.
  ad->addMonitor(TVXViewVisibilityMonitor::create(view, ad));
  ad->addMonitor(std::make_shared<TVXAdVisibilityMonitor>(ad, ad));
  ad->addMonitor(TVXOnePixelImpressionMonitor::create(ad));
  TVXManualImpressionMonitor::addMonitorToAd(ad, adConfiguration);
  if (factories.refreshMonitor) ad->addMonitor(factories.refreshMonitor(ad, refreshMessageSource));
  if (TVXBoolForKey(adConfiguration, "is_scroll_aware")) ad->addMonitor(TVXScrollMonitor::create(view, ad));
}

void TVXAttachOpenMonitors(TVXMonitorOwner& owner, const tvx::ObjectRef& ad, const tvx::ViewRef& adView,
                           const tvx::ObjectRef& messageSource, const std::shared_ptr<TVXClickProtection>& clickProtection,
                           const tvx::Value& storeKitParameters, bool shouldCallNativeClickDelegate) {
  const auto installed = installedFactories();
  const TVXRecipeMonitorFactories& factories = *installed;
  if (factories.openActionMonitor) {
    owner.addMonitor(factories.openActionMonitor(ad, messageSource, adView, clickProtection, storeKitParameters,
                                                 shouldCallNativeClickDelegate));
  }
  if (factories.inAppStoreMonitor) {
    owner.addMonitor(factories.inAppStoreMonitor(ad, adView, messageSource, clickProtection, storeKitParameters,
                                                 shouldCallNativeClickDelegate));
  }
  if (factories.openDeeplinkMonitor) {
    owner.addMonitor(factories.openDeeplinkMonitor(ad, adView, messageSource, clickProtection, shouldCallNativeClickDelegate));
  }
  // The argument order differs between factories. Here the message source and the ad are both
  // plain object references, so the compiler would not notice if they were swapped.
  if (factories.signalsMonitor) owner.addMonitor(factories.signalsMonitor(messageSource, ad, adView));
}

tvx::ObjectRef TVXCreateVideoActionMonitor(const tvx::ViewRef& videoContainerView, const tvx::ViewRef& webAdView,
                                           const tvx::ObjectRef& messageSource, const tvx::ObjectRef& visibilityMessageSource,
                                           const tvx::ObjectRef& videoController, const tvx::ObjectRef& preparation) {
  const auto installed = installedFactories();
  const TVXRecipeMonitorFactories& factories = *installed;
  if (!factories.videoActionMonitor) return nullptr;
  return factories.videoActionMonitor(videoContainerView, webAdView, messageSource, visibilityMessageSource, videoController,
                                      preparation);
}

void TVXAttachMRAIDAndVisibilityChangeMonitors(TVXMonitorOwner& owner, const tvx::ObjectRef& ad,
                                               const tvx::ObjectRef& visibilityMessageSource,
                                               const std::shared_ptr<TVXWebAdViewInterface>& webAdView,
                                               const tvx::ObjectRef& expandConfiguration, const tvx::ObjectRef& presenter) {
  const auto installed = installedFactories();
  const TVXRecipeMonitorFactories& factories = *installed;
  if (factories.MRAIDActionMonitor) {
    owner.addMonitor(factories.MRAIDActionMonitor(ad, visibilityMessageSource, webAdView, expandConfiguration));
  }
  // Needs no factory, so it is added even when no MRAID factory is installed.
  owner.addMonitor(TVXViewVisibilityChangeMonitor::create(webAdView, visibilityMessageSource, presenter));
}
