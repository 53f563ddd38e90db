// The SDK core page's media cache: its "cacheResource", "resourceStatusCheck", "removeResource"
// and "cleanupCacheDirectory" actions download resources into Caches/Morvik/CacheMonitor (one
// resource buffer per cache ID), report a file's state and remove files; every answer goes to
// the page as ZEPH_resourceCache(<JSON>). Only http(s) resources are fetched, and a file URL
// from the page is used only when it lies inside the cache directory.
// Main thread only: the actions and the buffers' notifications are delivered there.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXJSContextInterface.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXResourceBuffer.h"

inline constexpr char TVXNotificationCacheMonitorDidStartCaching[] = "com.tavrix.cache-monitor.action.caching-started";
inline constexpr char TVXNotificationCacheMonitorDidCompleteCaching[] = "com.tavrix.cache-monitor.action.caching-completed";
inline constexpr char TVXCacheMonitorNotificationKeyResourceBuffer[] = "resourceBuffer";
inline constexpr char TVXCacheMonitorNotificationKeyCacheID[] = "cacheID";
inline constexpr char TVXCacheMonitorReportFunctionName[] = "ZEPH_resourceCache";

// The answer's "status" values.
inline constexpr char TVXCacheMonitorStatusRunning[] = "running";
inline constexpr char TVXCacheMonitorStatusNotRunning[] = "not_running";
inline constexpr char TVXCacheMonitorStatusSucceed[] = "succeed";
inline constexpr char TVXCacheMonitorStatusFailed[] = "failed";
inline constexpr char TVXCacheMonitorStatusUnknown[] = "unknown";

// The name of a cached file: `fileName` when it is a single usable path component
// (tvx::isSinglePathComponent), else the cache
// ID's stable 64-bit FNV-1a hash in lower-case hexadecimal with ".cache" (the same in every
// launch). nullopt for a file name holding NUL, which is refused.
std::optional<std::string> TVXCacheMonitorFileName(const std::string& cacheID, const std::optional<std::string>& fileName);

class TVXCacheMonitor : public tvx::Object {
 public:
  // Observes the four actions from `messageSource` only; answers go to `reporter` (weak).
  static std::shared_ptr<TVXCacheMonitor> create(const tvx::ObjectRef& messageSource, const TVXJSContextInterfaceRef& reporter);

  void handleCachedResourceStatusCheckAction(const tvx::Notification& notification);
  void handleCacheResourceAction(const tvx::Notification& notification);
  void handleRemoveResourceAction(const tvx::Notification& notification);
  void handleCleanupCacheDirectoryAction();

  // The running download of the cache ID, or null.
  TVXResourceBufferRef resourceBufferForCacheID(const std::string& cacheID) const;
  std::string description() const override { return "<TVXCacheMonitor>"; }

  explicit TVXCacheMonitor(const TVXJSContextInterfaceRef& reporter);

 private:
  void observeResourceBuffer(const TVXResourceBufferRef& buffer, const std::string& cacheID, const std::string& requestID);
  void handleResourceBufferNotification(const TVXResourceBufferRef& buffer, const tvx::Notification& notification,
                                        const std::string& cacheID, const std::string& requestID);
  void notifyCacheID(const std::string& cacheID, const std::optional<tvx::HTTPHeaders>& responseHeaders,
                     const std::optional<tvx::URL>& fileURL, const std::string& status, const std::string& requestID,
                     const tvx::ErrorRef& error);
  // Answers "failed" with internal error 8 or 0 and the message.
  void notifyFailure(const std::string& cacheID, const std::string& requestID, long code, const std::string& message);

  const std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  const std::weak_ptr<TVXJSContextInterface> reporter_;
  std::map<std::string, TVXResourceBufferRef> cacheIDResourceBuffers_;
  std::map<std::string, std::shared_ptr<TVXObserverCollection>> cacheIDResourceBufferObservers_;
};

using TVXCacheMonitorRef = std::shared_ptr<TVXCacheMonitor>;
