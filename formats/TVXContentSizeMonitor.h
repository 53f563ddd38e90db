// Asks a fluid creative for its height and tells the ad's fluid sized view: when the web ad view
// changes size (through the page's "ZEPH_GetContentHeight()") and when the creative sends a
// "contentSize" action. A new height is posted as the ad's size change; a repeated one is not.
// Main thread only; its observations are handled on the main operation queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Value.h"

class TVXWebAdView;
class TVXWebViewController;

// A creative's height: a number (or numeric text) that is finite and at least 0; else none.
std::optional<double> TVXContentHeightFromValue(const tvx::Value& value);

class TVXContentSizeMonitor : public tvx::Object {
 public:
  using HeightHandler = std::function<void(double height)>;

  // The ad and the web ad view's controller are held weakly.
  static std::shared_ptr<TVXContentSizeMonitor> create(const std::shared_ptr<TVXWebAdView>& webAdView,
                                                       const tvx::ObjectRef& ad);

  // Evaluates the page's content-height script; the handler (may be empty) gets the height, or
  // the no-intrinsic-metric value after an error event when the page gives none. Runs the
  // handler on the main thread.
  void updateContentHeightWithCompletionHandler(HeightHandler completionHandler);
  // Stores a height that differs from the last one and posts it while the ad lives.
  void updateContentHeight(double height);

  double lastObservedContentHeight() const { return lastObservedContentHeight_; }

 private:
  TVXContentSizeMonitor(const std::shared_ptr<TVXWebAdView>& webAdView, const tvx::ObjectRef& ad);
  void handleContentSizeAction(const tvx::Notification& notification);

  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<tvx::Object> ad_;
  std::weak_ptr<TVXWebViewController> webViewController_;
  double lastObservedContentHeight_;
};
