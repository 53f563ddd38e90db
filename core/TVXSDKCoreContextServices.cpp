// Plugs the SDK core context into the services that talk to its page: the persistent-state,
// media cache and local-storage monitors of each new script context, and the event logger's
// batches.
#include "core/TVXSDKCoreContext.h"
#include "foundation/TVXEventLogging.h"
#include "native/TVXCacheMonitor.h"
#include "settings/TVXPersistentStateMonitor.h"
#include "web/TVXJSContextController.h"
#include "web/TVXLocalStorageMonitor.h"

namespace {

// The monitors kept alive with one script context.
class PersistentState final : public TVXSDKCorePersistentState {
 public:
  // Takes over the three monitors, so they live exactly as long as this object, which the SDK core
  // context holds as its persistent-state monitor.
  PersistentState(TVXPersistentStateMonitorRef monitor, TVXCacheMonitorRef cacheMonitor,
                  std::shared_ptr<TVXLocalStorageMonitor> localStorageMonitor)
      : monitor_(std::move(monitor)),
        cacheMonitor_(std::move(cacheMonitor)),
        localStorageMonitor_(std::move(localStorageMonitor)) {}
  // Only the persistent-state monitor is read here. The other two are held for their lifetime
  // alone.
  tvx::Value savedState() const override { return tvx::Value(monitor_->savedState()); }

 private:
  const TVXPersistentStateMonitorRef monitor_;
  const TVXCacheMonitorRef cacheMonitor_;
  const std::shared_ptr<TVXLocalStorageMonitor> localStorageMonitor_;
};

// The result is null both when the controller has no active context and when the active one is of
// another type, so callers must test it.
std::shared_ptr<TVXSDKCoreContext> activeSDKCoreContext() {
  return std::dynamic_pointer_cast<TVXSDKCoreContext>(TVXJSContextController::sharedInstance()->SDKCoreContext());
}

class EventLogBatchSink final : public TVXEventLogBatchSink {
 public:
  bool canPostEventLogs() override { return activeSDKCoreContext() != nullptr; }
  void postEventLogs(const tvx::Dictionary& batch) override {
    // Looks the page up again, because it may have gone since canPostEventLogs() answered; the
    // batch is then dropped.
    auto context = activeSDKCoreContext();
    if (!context) return;
    auto events = batch.find(TVXEventLogBatchKeyEvents);
    auto shared = batch.find(TVXEventLogBatchKeySharedData);
    // An entry that is missing or of the wrong type becomes an empty array or dictionary, so the
    // page is handed both parts in their expected types.
    context->postEventLogs(events != batch.end() && events->second.isArray() ? events->second.arrayValue() : tvx::Array(),
                           shared != batch.end() && shared->second.isDictionary() ? shared->second.dictionaryValue()
                                                                                  : tvx::Dictionary());
  }
};

// Initialising this constant runs the lambda during static initialisation, which installs both
// services without a call from elsewhere.
const bool kInstalled = [] {
  TVXSDKCoreContext::setPersistentStateMonitorMaker(
      [](const std::weak_ptr<TVXSDKCoreContext>& owner, const TVXJSContextRef& messageSource) {
        // The page's actions are posted with the script context's message source as sender.
        std::shared_ptr<tvx::Object> sender = messageSource ? messageSource->messageSource() : nullptr;
        // Falls back to the script context itself as sender when it names no message source.
        if (!sender) sender = messageSource;
        // The owner holds the monitor, so a strong capture here would form a cycle and neither
        // would be freed. Constants arriving after the owner is gone are ignored, and false leaves
        // experiment_ids as it was.
        auto monitor = TVXPersistentStateMonitor::create(sender, [owner](const tvx::Dictionary& constants) {
          if (auto context = owner.lock()) context->updateSDKCoreConstants(tvx::Value(constants), false);
        });
        return std::make_shared<PersistentState>(std::move(monitor), TVXCacheMonitor::create(sender, messageSource),
                                                 TVXLocalStorageMonitor::create(sender));
      });
  TVXSetEventLogBatchSink(std::make_shared<EventLogBatchSink>());
  return true;
}();

}  // namespace
