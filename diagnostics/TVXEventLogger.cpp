#include "diagnostics/TVXEventLogger.h"

#include "foundation/TVXDispatch.h"
#include "foundation/TVXSettingsSeam.h"

TVXEventLogger::TVXEventLogger()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.event_logger", TVXDispatchQueueAttributes::Serial,
                                                tvx::QoS::Utility)) {}

std::shared_ptr<TVXEventLogger> TVXEventLogger::sharedInstance() {
  static const auto* logger = new std::shared_ptr<TVXEventLogger>(std::make_shared<TVXEventLogger>());
  return *logger;
}

bool TVXEventLogger::synchronousEnabled() const {
  // On the logger's own queue every queued change has run already.
  if (lockQueue_->isCurrent()) return enabled_.load();
  return lockQueue_->sync([&] { return enabled_.load(); });
}

bool TVXEventLogger::isNotificationLogged(std::string_view name) const {
  if (!enabled()) return false;
  const tvx::Value allowlist = tvx::settingValueForKey("logger_whitelisted_events");
  for (const auto& entry : allowlist.arrayValue()) {
    if (entry.isString() && entry.stringValue() == name) return true;
  }
  return false;
}
