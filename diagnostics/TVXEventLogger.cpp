#include "diagnostics/TVXEventLogger.h"

#include <algorithm>

#include "foundation/TVXDispatch.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSettingsSeam.h"

TVXEventLogger::TVXEventLogger()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.event_logger", TVXDispatchQueueAttributes::Serial,
                                                tvx::QoS::Utility)) {}

std::shared_ptr<TVXEventLogger> TVXEventLogger::sharedInstance() {
  static auto* logger = new tvx::ResettableCache<std::shared_ptr<TVXEventLogger>>(
      "diagnostics.event-logger", [] { return std::make_shared<TVXEventLogger>(); });
  return logger->get();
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

void TVXEventLogger::addSink(std::shared_ptr<TVXEventSink> sink) {
  if (!sink) return;
  std::lock_guard lock(sinksMutex_);
  sinks_.push_back(std::move(sink));
}

void TVXEventLogger::removeSink(const std::shared_ptr<TVXEventSink>& sink) {
  std::lock_guard lock(sinksMutex_);
  sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

std::vector<std::shared_ptr<TVXEventSink>> TVXEventLogger::sinks() const {
  std::lock_guard lock(sinksMutex_);
  return sinks_;
}
