// The precache of one media source of a web ad: downloads the creative's "src" into a new
// precache file through a resource buffer and reports its progress to the creative as
// "onPrecacheEvent" events ("precacheProgress", "precacheComplete", "precacheCanceled"), by a
// byte threshold or on a timer. A canceled precache posts TVXNotificationPrecacheMonitorRemove
// with the monitor as object.
// handlePrecacheAction and the progress run on the main thread; the state changes run on the
// monitor's own serial queue; resourceBuffer and context may be read from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/TVXEventContext.h"
#include "foundation/TVXJavascriptEvaluating.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXResourceBuffer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"

inline constexpr char TVXNotificationPrecacheMonitorRemove[] = "monitorRemove";
inline constexpr char TVXPrecacheEventFunctionName[] = "onPrecacheEvent";

class TVXPrecacheResourceMonitor : public tvx::Object, public TVXEventContextSource {
 public:
  // `adView` (held weakly) receives the events.
  static std::shared_ptr<TVXPrecacheResourceMonitor> create(std::weak_ptr<TVXJavascriptEvaluating> adView);
  ~TVXPrecacheResourceMonitor() override;

  // The creative's precache parameters: "src" starts a download, "abort" ends the current one,
  // "notifyBytes" and the video configuration keys tune the next download. Main thread.
  void handlePrecacheAction(const tvx::Dictionary& parameters);
  // Ends the current download with internal error 10 and reports it canceled.
  void abort();

  TVXResourceBufferRef resourceBuffer() const;
  TVXEventContextRef context() const override { return context_; }
  std::string description() const override { return "<TVXPrecacheResourceMonitor>"; }

  explicit TVXPrecacheResourceMonitor(std::weak_ptr<TVXJavascriptEvaluating> adView);

 private:
  // Lock queue.
  void abortOnLockQueue();
  void startPrecachingWithRequest(const tvx::URLRequest& request, const tvx::URL& fileURL);
  void handleResourceBufferNotification(const tvx::Notification& notification);
  void notifyPrecacheCompletedWithError(const tvx::ErrorRef& error);
  void stopResourceBufferUpdateCheckTimer();
  // Main thread.
  void notifyPrecacheUpdate();
  // Any thread; `buffer` is the current buffer (or null).
  void notifyPrecacheEvent(const char* event, const TVXResourceBufferRef& buffer);

  const std::weak_ptr<TVXJavascriptEvaluating> adView_;
  const tvx::DispatchQueueRef lockQueue_;
  const TVXEventContextRef context_;
  // Lock queue.
  std::shared_ptr<TVXObserverCollection> resourceBufferObservers_;
  TVXResourceBufferRef resourceBuffer_;
  uint64_t byteThresholdToNotify_ = 0;
  int64_t maxBufferBytes_ = 0;
  double updateInterval_ = 0;
  std::shared_ptr<tvx::RunLoopTimer> resourceBufferNotifyUpdateTimer_;
  // Main thread.
  int64_t lastNotifiedBytes_ = 0;
};

using TVXPrecacheResourceMonitorRef = std::shared_ptr<TVXPrecacheResourceMonitor>;
