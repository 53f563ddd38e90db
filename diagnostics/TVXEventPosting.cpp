/*
 * Turns error, general and public-API reports into notifications delivered on the default global
 * queue. A report looks up the event logger, stops when there is none or it is disabled, and
 * otherwise goes with its user info through one delivery helper, which feeds the sinks first and
 * the SDK bus second. Errors and general events test the logger inside the queued block, whereas
 * public-API calls are tested and sampled on the caller's thread before anything is queued.
 */
#include "diagnostics/TVXEventPosting.h"

#include <cstdint>

#include "diagnostics/TVXEventLogger.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Random.h"

const char* const TVXNotificationApplicationDidEncounterError = "com.tavrix.app.error.did";
const char* const TVXNotificationApplicationDidEncounterGeneralEvent = "com.tavrix.app.general-event.did";
const char* const TVXNotificationApplicationDidCallPublicAPI = "com.tavrix.app.public-api.call.did";

namespace {

TVXEventContextRef contextOrRoot(const TVXEventContextRef& context) {
  return context ? context : TVXEventContext::rootContext();
}

// Hands the event to the logger's sinks, then to the SDK notification centre when `logged`.
void deliver(const TVXEventLogger& logger, const char* name, const TVXEventContextRef& context, tvx::Value userInfo,
             bool logged) {
  const TVXEventContextRef object = contextOrRoot(context);
  const auto sinks = logger.sinks();
  if (!sinks.empty()) {
    // userInfo is copied into this event because the bus post below moves the original.
    const tvx::Notification event{name, object, userInfo};
    for (const auto& sink : sinks) sink->eventPosted(event);
  }
  if (logged) TVXPostNotification(name, object, std::move(userInfo));
}

// Posts on the default global queue when the logger is on (to the bus when it logs the name).
void postLoggedEvent(const char* name, const TVXEventContextRef& context, std::string message, bool isError) {
  // name is captured as a bare pointer, which holds because the callers pass constants with static
  // storage. The message is moved in and the context reference copied, so the block does not
  // depend on the caller's arguments.
  tvx::DispatchQueue::global(tvx::QoS::Default)->async([name, context, message = std::move(message), isError] {
    auto logger = TVXEventLogger::sharedInstanceIfMade();
    // Tested when the block runs, so an event posted just before the logger is switched off can
    // still be dropped.
    if (!logger || !logger->enabled()) return;
    tvx::Value userInfo = tvx::Value::dictionary();
    if (isError) {
      userInfo.set(TVXEventContextInfoKeyError, tvx::Value(TVXErrorWithInternalCodeAndDescription(22, message)));
    } else {
      userInfo.set(TVXEventContextInfoKeyDescription, message);
    }
    deliver(*logger, name, context, std::move(userInfo), logger->isNotificationLogged(name));
  });
}

class SDKEventReporter final : public tvx::EventReporter {
 public:
  void postErrorEvent(const TVXEventContextRef& context, std::string message) override {
    postLoggedEvent(TVXNotificationApplicationDidEncounterError, context, std::move(message), true);
  }

  void postGeneralEvent(const TVXEventContextRef& context, std::string message) override {
    postLoggedEvent(TVXNotificationApplicationDidEncounterGeneralEvent, context, std::move(message), false);
  }

  void logPublicAPIUsage(const std::string& name, const TVXEventContextRef& context) override {
    auto logger = TVXEventLogger::sharedInstanceIfMade();
    if (!logger || !logger->enabled()) return;
    const double ratio = tvx::settingValueForKey("api_logging_ratio").doubleValue(0);
    // A missing ratio reads as 0. The draw must fall below the threshold, so a threshold of 0
    // drops every call and one of 1000000 keeps them all.
    if (static_cast<int32_t>(tvx::randomUniform(1000000)) >= TVXSamplingThreshold(ratio, 1000000)) return;
    tvx::DispatchQueue::global(tvx::QoS::Default)->async([logger, name, context] {
      deliver(*logger, TVXNotificationApplicationDidCallPublicAPI, context,
              tvx::Value::dictionary({{TVXEventContextInfoKeyDescription, name}}), true);
    });
  }

  bool loggingEnabled() override {
    auto logger = TVXEventLogger::sharedInstanceIfMade();
    return logger && logger->synchronousEnabled();
  }
};

// Installed when the framework is loaded, so that every module's events reach the logger.
[[maybe_unused]] const bool kReporterInstalled = [] {
  tvx::setEventReporter(TVXCreateSDKEventReporter());
  return true;
}();

}  // namespace

std::shared_ptr<tvx::EventReporter> TVXCreateSDKEventReporter() { return std::make_shared<SDKEventReporter>(); }
