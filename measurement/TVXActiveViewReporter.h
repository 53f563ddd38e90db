// Active-view reports of one ad: turns the ad view's last viewability record into an active-view
// unit (raw geometry, flags, volume and time as JSON) and sends it to the creative
// (ZEPH_updateActiveView, once it asked with "trackActiveViewUnit") and to the process's shared
// active-view script context (when the ad configuration has an "active_view" dictionary), until
// that context answers "untrackActiveViewUnit" or the final report went out.
// Any thread. State lives on the reporter's serial lock queue; scripts are evaluated on the main
// queue; context loads and the final report run as timed operations on global queues.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXEventContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Geometry.h"

class TVXActiveViewContextInterface;
class TVXWebAdViewInterface;

// What a unit carries besides the viewability record.
struct TVXActiveViewUnitDescription {
  std::string adFormat;
  std::optional<tvx::Dictionary> configuration;  // "activeViewJSON" when set
  std::string hashCode;                          // the ad's event-context identifier
  bool analyticsLoggingEnabled = false;
  bool unloaded = false;                         // the final report: "doneReasonCode" "u"
  int64_t timestampMilliseconds = 0;             // since boot
  bool appMuted = false;
  double appVolume = 1;
  tvx::Dictionary mainThreadParameters;          // merged in last
};

// {"top": minY, "bottom": maxY, "left": minX, "right": maxX}.
tvx::Value TVXActiveViewBox(const tvx::Rect& rect);
// One box per rectangle of the record's "scrollable_containers_bounds" (none: an empty array).
tvx::Value TVXActiveViewScrollableContainerBoxes(const tvx::Value& viewabilityInformation);
// The unit for the record; a missing rectangle gives four zeros, a missing flag "0".
tvx::Dictionary TVXActiveViewUnit(const tvx::Value& viewabilityInformation, const TVXActiveViewUnitDescription& description);
// `function(<JSON>)` for the creative; nil (and the error) when the argument is not JSON.
std::optional<std::string> TVXActiveViewCreativeScript(const char* function, const tvx::Value& argument,
                                                       tvx::ErrorRef* error = nullptr);

class TVXActiveViewReporter : public tvx::Object {
 public:
  // The web ad view is held weakly; error events go to the event context.
  static std::shared_ptr<TVXActiveViewReporter> create(std::string adFormat, std::optional<tvx::Dictionary> configuration,
                                                       const std::shared_ptr<TVXWebAdViewInterface>& reportingAdView,
                                                       std::string adEventContextIdentifier, bool analyticsLoggingEnabled,
                                                       TVXEventContextRef eventContext);

  // Each stores its value on the lock queue, after the calls made before it.
  void setAdViewNeedsActiveViewUpdates(bool needsUpdates);
  void setAdDidMakeImpression(bool didMakeImpression);
  void setVisibilityInformation(const tvx::Value& information);

  // One report; `unloaded` makes it the ad's final one (sent to the context at most once). A
  // final report keeps the reporter alive until it has been handed on.
  void updateActiveViewStatusWithUnloaded(bool unloaded);
  // setVisibilityInformation, or setAdDidMakeImpression(true), and a report in one visit of the
  // lock queue: the check whether a report is due reads the value it has just stored.
  void updateActiveViewStatusWithVisibilityInformation(const tvx::Value& information);
  void updateActiveViewStatusAfterImpression();
  // The scroll record's boxes to the creative, whether or not it asked for tracking.
  void updateActiveViewScrollStatus(const tvx::Value& scrollInformation);

  // For tests: read on the lock queue.
  bool activeViewContextUntracked() const;
  bool holdsActiveViewContext() const;

  TVXActiveViewReporter(std::string adFormat, std::optional<tvx::Dictionary> configuration,
                        std::weak_ptr<TVXWebAdViewInterface> reportingAdView, std::string adEventContextIdentifier,
                        bool analyticsLoggingEnabled, TVXEventContextRef eventContext);

 private:
  using ContextHandler = std::function<void(const tvx::Value& result, const tvx::ErrorRef& error)>;

  std::weak_ptr<TVXActiveViewReporter> weakSelf();
  // Main thread.
  tvx::Dictionary mainThreadParameters() const;
  // A report; a record given, and an impression, are stored first, in the same visit of the lock
  // queue as the check.
  void requestReport(bool unloaded, const tvx::Value* information, bool impression = false);
  // On the lock queue.
  void reportLocked(bool unloaded);
  void sendToCreativeLocked(const char* function, const tvx::Value& argument, const char* errorFormat);
  void updateActiveViewStatus(const tvx::Value& argument);
  void updateActiveViewStatus(const tvx::Value& argument, ContextHandler handler);
  void finishActiveViewStatusUpdate(const tvx::Value& argument);
  void asynchronouslyLoadActiveViewContext();
  void untrackLocked();

  const tvx::DispatchQueueRef lockQueue_;
  const std::string adFormat_;
  const std::optional<tvx::Dictionary> configuration_;
  const std::weak_ptr<TVXWebAdViewInterface> reportingAdView_;
  const std::string adEventContextID_;
  const bool analyticsLoggingEnabled_;
  const TVXEventContextRef eventContext_;
  const bool additionalActiveViewAudioSignalsEnabled_;
  const bool shouldCheckActiveViewStatusBeforeUpdate_;
  const bool shouldUseCachedInterfaceOrientation_;
  // On the lock queue.
  tvx::Value visibilityInformation_;
  tvx::Dictionary mainThreadParameters_;
  bool adDidMakeImpression_ = false;
  bool adViewNeedsActiveViewUpdates_ = false;
  std::shared_ptr<TVXActiveViewContextInterface> activeViewContext_;
  bool activeViewContextLoadInProgress_ = false;
  bool activeViewContextUntracked_ = false;
  std::atomic<bool> finishActiveViewStatusExecuted_{false};
};
