/*
 * Keeps a map from source string to resource monitor and steers precache actions through it.
 * Creation empties the shared directory first and then subscribes, on the main queue, to the ad's
 * actions and to removal notices. An action finds or makes the entry for its source and passes the
 * parameters on. When a precache is canceled, its resource monitor posts a removal notice, and the
 * entry is dropped here.
 */
#include "native/TVXPrecacheMonitor.h"

#include <mutex>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXActionParameters.h"
#include "foundation/TVXCacheDirectory.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXReporting.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"

namespace {

// Held during the deletion as well, so a second caller waits until the cleanup has ended instead
// of starting precaches midway through it.
std::mutex gCleanupMutex;
bool gPrecacheDirectoryCleaned = false;

// Runs the registration during static initialization. After a reset the next create() cleans the
// directory again.
const bool kCleanupReset = tvx::registerResetHook("native.precache-directory-cleanup", [] {
  std::lock_guard lock(gCleanupMutex);
  gPrecacheDirectoryCleaned = false;
});

// Deletes what earlier launches left in the precache directory, once per process.
void cleanUpPrecacheDirectoryOnce() {
  std::lock_guard lock(gCleanupMutex);
  if (gPrecacheDirectoryCleaned) return;
  // Set before the work, so a failed lookup or deletion is reported once and not tried again by
  // later monitors.
  gPrecacheDirectoryCleaned = true;
  tvx::ErrorRef error;
  auto directory = TVXPrecacheCacheDirectory(&error);
  if (!directory) {
    TVXPostErrorEvent(nullptr, "%@", error);
    return;
  }
  if (!tvx::FileManager::defaultManager()->removeItemAtPath(directory->path(), &error)) {
    TVXPostErrorEvent(nullptr, "Fail to cleanup precache cache directory. %@", error);
  }
}

}  // namespace

TVXPrecacheMonitor::TVXPrecacheMonitor(std::weak_ptr<TVXJavascriptEvaluating> adView) : adView_(std::move(adView)) {}

std::shared_ptr<TVXPrecacheMonitor> TVXPrecacheMonitor::create(std::weak_ptr<TVXJavascriptEvaluating> adView,
                                                               const tvx::ObjectRef& messageSource) {
  cleanUpPrecacheDirectoryOnce();
  auto monitor = std::make_shared<TVXPrecacheMonitor>(std::move(adView));
  // The blocks end up in observers_, which the monitor owns; a strong capture would form a cycle
  // that keeps both alive.
  std::weak_ptr<TVXPrecacheMonitor> weak = monitor;
  monitor->observers_->addObserverForName(
      TVXNotificationReceivedActionPrecache, messageSource, tvx::OperationQueue::mainQueue(),
      [weak](const tvx::Notification& notification) {
        auto self = weak.lock();
        if (!self) return;
        tvx::Value parameters = TVXActionParametersFromNotification(notification);
        // Parameters that are not a dictionary become an empty one, which is then handled as an
        // action without a source.
        self->handlePrecacheAction(parameters.isDictionary() ? parameters.dictionaryValue() : tvx::Dictionary());
      });
  // Listens to all senders, because each resource monitor posts the notice with itself as the
  // object; handleMonitorRemove checks whose it is.
  monitor->observers_->addObserverForName(TVXNotificationPrecacheMonitorRemove, TVXObserverCollection::allObjects(),
                                          tvx::OperationQueue::mainQueue(), [weak](const tvx::Notification& notification) {
                                            if (auto self = weak.lock()) self->handleMonitorRemove(notification);
                                          });
  return monitor;
}

void TVXPrecacheMonitor::handlePrecacheAction(const tvx::Dictionary& parameters) {
  TVX_CHECK_MAIN_THREAD();
  TVXPrecacheResourceMonitorRef monitor;
  tvx::Value source = TVXObjectForKeyIfIsKindOfClass(parameters, "src", TVXClass::String);
  if (source.isString()) {
    // A new source gets a null entry that is filled at once, even when the action is an abort. A
    // known source reuses its monitor.
    auto& entry = monitors_[source.stringValue()];
    if (!entry) entry = TVXPrecacheResourceMonitor::create(adView_);
    monitor = entry;
  } else if (monitors_.size() == 1) {
    // With one entry, an action such as {"abort": 1} needs no source; with 0 or 3 entries the
    // target would be ambiguous.
    monitor = monitors_.begin()->second;
  } else {
    TVXPostErrorEvent(nullptr,
                      "No resourceSource target was given and does not contain exactly one video to fallback to. Count: %lu",
                      monitors_.size());
    return;
  }
  monitor->handlePrecacheAction(parameters);
}

TVXResourceBufferRef TVXPrecacheMonitor::resourceBufferForFileSource(const tvx::URL& url) const {
  TVX_CHECK_MAIN_THREAD();
  for (const auto& [source, monitor] : monitors_) {
    // Null for a monitor whose source was refused. The call waits for that monitor's lock queue.
    auto buffer = monitor->resourceBuffer();
    if (buffer && buffer->fileURL().absoluteString() == url.absoluteString()) return buffer;
  }
  return nullptr;
}

void TVXPrecacheMonitor::removePrecacheResourceMonitor(const std::string& source) {
  TVX_CHECK_MAIN_THREAD();
  // An unknown source is ignored. Work already queued by the monitor can keep it alive a little
  // longer.
  monitors_.erase(source);
}

void TVXPrecacheMonitor::handleMonitorRemove(const tvx::Notification& notification) {
  auto monitor = std::dynamic_pointer_cast<TVXPrecacheResourceMonitor>(notification.object);
  if (!monitor) return;
  auto buffer = monitor->resourceBuffer();
  if (!buffer || buffer->request().url().empty()) return;
  // Only this ad's own monitor: another ad's canceled precache of the same source leaves ours.
  auto entry = monitors_.find(buffer->request().url());
  if (entry != monitors_.end() && entry->second == monitor) monitors_.erase(entry);
}
