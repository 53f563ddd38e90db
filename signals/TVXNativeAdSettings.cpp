/*
 * Collects the ad types whose media view failed and hands them to requests as a fixed source. A
 * mutex guards the shared instance, while a serial queue guards its map, so recording does not
 * block the caller and reading waits for earlier records.
 */
#include "signals/TVXNativeAdSettings.h"

#include <mutex>

#include "foundation/TVXDispatch.h"
#include "platform/foundation/ResetHooks.h"
#include "signals/TVXRequestParameters.h"
#include "signals/TVXSignalSourceFactories.h"

namespace {

std::mutex gMutex;
std::shared_ptr<TVXNativeAdSettings> gShared;

const bool kResetRegistered = tvx::registerResetHook("signals.native_ad_settings", [] {
  std::lock_guard lock(gMutex);
  gShared.reset();
});

}  // namespace

std::shared_ptr<TVXNativeAdSettings> TVXNativeAdSettings::sharedInstance() {
  (void)kResetRegistered;
  std::lock_guard lock(gMutex);
  if (!gShared) gShared = std::make_shared<TVXNativeAdSettings>();
  return gShared;
}

TVXNativeAdSettings::TVXNativeAdSettings()
    : queue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.native-ad-settings", tvx::DispatchQueue::Type::Serial,
                                            tvx::QoS::Default)) {}

void TVXNativeAdSettings::mediaViewUnavailableToRenderMediaContentForAdType(const std::string& adType) {
  // The block holds the map itself, not the object, so a queued write stays valid if the object
  // goes first.
  auto entries = entries_;
  queue_->async([entries, adType] {
    // A repeated type leaves the first entry in place.
    if (entries->count(adType)) return;
    (*entries)[adType] = tvx::Value::dictionary({{"template_id", adType}, {"uses_media_view", 0}});
  });
}

tvx::Array TVXNativeAdSettings::nativeAdSettings() const {
  auto entries = entries_;
  // Must not be called from a block on this queue: a synchronous wait on its own serial queue
  // would never end.
  return queue_->sync([entries] {
    tvx::Array values;
    for (const auto& [type, entry] : *entries) values.push_back(entry);
    return values;
  });
}

TVXSignalSourceRef TVXNativeAdSettingsSignalSource() {
  // Copied now, so types recorded later need a new source.
  tvx::Array entries = TVXNativeAdSettings::sharedInstance()->nativeAdSettings();
  if (entries.empty()) return TVXSignalSourceWithDictionary({});
  return TVXSignalSourceWithDictionary({{TVXParameterNativeAdSettings, tvx::Value(std::move(entries))}});
}
