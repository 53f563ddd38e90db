#include "diagnostics/TVXEventPosting.h"

#include <cmath>
#include <cstdint>

#include "core/TVXEventContext.h"
#include "diagnostics/TVXEventLogger.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Random.h"

const char* const TVXNotificationApplicationDidEncounterError = "com.tavrix.app.error.did";
const char* const TVXNotificationApplicationDidEncounterGeneralEvent = "com.tavrix.app.general-event.did";
const char* const TVXNotificationApplicationDidCallPublicAPI = "com.tavrix.app.public-api.call.did";

namespace {

// Hands the event to the SDK notification centre.
void deliver(const char* name, const TVXEventContextRef& context, tvx::Value userInfo) {
  TVXPostNotification(name, context, std::move(userInfo));
}

TVXEventContextRef contextOrRoot(const TVXEventContextRef& context) {
  return context ? context : TVXEventContext::rootContext();
}

// Posts on the default global queue when the logger is on and logs the name.
void postLoggedEvent(const char* name, const TVXEventContextRef& context, std::string message, bool isError) {
  tvx::DispatchQueue::global(tvx::QoS::Default)->async([name, context, message = std::move(message), isError] {
    auto logger = TVXEventLogger::sharedInstance();
    if (!logger->enabled() || !logger->isNotificationLogged(name)) return;
    tvx::Value userInfo = tvx::Value::dictionary();
    if (isError) {
      userInfo.set(TVXEventContextInfoKeyError, tvx::Value(TVXErrorWithInternalCodeAndDescription(22, message)));
    } else {
      userInfo.set(TVXEventContextInfoKeyDescription, message);
    }
    deliver(name, contextOrRoot(context), std::move(userInfo));
  });
}

// ratio x 1000000 truncated toward zero into int32 (saturating; NaN gives 0).
int32_t thresholdForRatio(double ratio) {
  const double scaled = ratio * 1000000.0;
  if (std::isnan(scaled)) return 0;
  if (scaled >= 2147483647.0) return INT32_MAX;
  if (scaled <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(scaled);
}

}  // namespace

void TVXPostErrorEventMessage(const TVXEventContextRef& context, std::string message) {
  postLoggedEvent(TVXNotificationApplicationDidEncounterError, context, std::move(message), true);
}

void TVXPostGeneralEventMessage(const TVXEventContextRef& context, std::string message) {
  postLoggedEvent(TVXNotificationApplicationDidEncounterGeneralEvent, context, std::move(message), false);
}

void TVXLogPublicAPIUsage(const std::string& name, const TVXEventContextRef& context) {
  if (!TVXEventLogger::sharedInstance()->enabled()) return;
  const double ratio = tvx::settingValueForKey("api_logging_ratio").doubleValue(0);
  if (static_cast<int32_t>(tvx::randomUniform(1000000)) >= thresholdForRatio(ratio)) return;
  tvx::DispatchQueue::global(tvx::QoS::Default)->async([name, context] {
    deliver(TVXNotificationApplicationDidCallPublicAPI, contextOrRoot(context),
            tvx::Value::dictionary({{TVXEventContextInfoKeyDescription, name}}));
  });
}
