/*
 * Heights reach updateContentHeight by two routes: a size change of the web ad view runs the
 * page's script and waits for its answer, while a content-size action carries the height in its
 * parameters. Both routes put the raw value through TVXContentHeightFromValue, and a refused one
 * is reported as an error event on the ad's context. The last height is the shared state that
 * decides whether the ad's size change is posted.
 */
#include "formats/TVXContentSizeMonitor.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXActionParameters.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXView.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ThreadChecks.h"
#include "web/TVXWebAdView.h"
#include "web/TVXWebViewController.h"

namespace {
constexpr char kContentHeightScript[] = "ZEPH_GetContentHeight()";
}  // namespace

std::optional<double> TVXContentHeightFromValue(const tvx::Value& value) {
  double height = 0;
  if (value.isNumber()) {
    height = value.doubleValue();
  } else if (value.isString()) {
    // Numeric text only, whole: "12px" or "abc" is no height.
    const std::string& text = value.stringValue();
    // Both cases need their own test: strtod skips leading spaces, so " 12" would pass, and for
    // empty text the end check below would hold and give 0.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    char* end = nullptr;
    height = std::strtod(text.c_str(), &end);
    // Parsing must have used the whole text: for "12px" it stops after "12", two characters short
    // of the size, while "12.5" is used up and gives 12.5.
    if (end != text.c_str() + text.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Text such as "inf" or "nan" parses in full, so it is refused only here, along with "-5"; 0 is
  // accepted.
  if (!std::isfinite(height) || height < 0) return std::nullopt;
  return height;
}

std::shared_ptr<TVXContentSizeMonitor> TVXContentSizeMonitor::create(const std::shared_ptr<TVXWebAdView>& webAdView,
                                                                     const tvx::ObjectRef& ad) {
  std::shared_ptr<TVXContentSizeMonitor> monitor(new TVXContentSizeMonitor(webAdView, ad));
  // The handlers are stored in a collection that the monitor owns, so they hold it weakly.
  std::weak_ptr<TVXContentSizeMonitor> weak = monitor;
  monitor->observers_->addObserverForName(
      TVXMainThreadNotificationAdViewSizeDidChange, webAdView, tvx::OperationQueue::mainQueue(), [weak](const tvx::Notification&) {
        auto self = weak.lock();
        if (!self) return;
        // On success the height is already stored when this handler runs, so its call changes
        // nothing. After a failure it stores kViewNoIntrinsicMetric, which is posted if a real
        // height was known before.
        self->updateContentHeightWithCompletionHandler([weak](double height) {
          if (auto self = weak.lock()) self->updateContentHeight(height);
        });
      });
  monitor->observers_->addObserverForName(TVXNotificationReceivedActionUpdateContentSize, webAdView,
                                          tvx::OperationQueue::mainQueue(), [weak](const tvx::Notification& notification) {
                                            if (auto self = weak.lock()) self->handleContentSizeAction(notification);
                                          });
  return monitor;
}

TVXContentSizeMonitor::TVXContentSizeMonitor(const std::shared_ptr<TVXWebAdView>& webAdView, const tvx::ObjectRef& ad)
    : ad_(ad),
      webViewController_(webAdView ? webAdView->webViewController() : nullptr),
      lastObservedContentHeight_(tvx::kViewNoIntrinsicMetric) {}

void TVXContentSizeMonitor::handleContentSizeAction(const tvx::Notification& notification) {
  tvx::Value parameters = TVXActionParametersFromNotification(notification);
  tvx::Value height = parameters.isDictionary() ? parameters["height"] : tvx::Value();
  // An action without a height counts as 0, not as an error.
  if (height.isNull()) {
    updateContentHeight(0);
    return;
  }
  // A height that no view can take (NaN, infinite, negative) is refused like a script's.
  std::optional<double> valid = TVXContentHeightFromValue(height);
  if (!valid) {
    TVXPostErrorEvent(TVXEventContextForObject(ad_.lock()), "Not a valid height value:\u00a0%@", height);
    return;
  }
  updateContentHeight(*valid);
}

void TVXContentSizeMonitor::updateContentHeightWithCompletionHandler(HeightHandler completionHandler) {
  TVX_CHECK_MAIN_THREAD();
  // Calling an empty std::function throws, so a no-op stands in for it.
  if (!completionHandler) completionHandler = [](double) {};
  auto controller = webViewController_.lock();
  // shared_from_this needs a shared owner, which create provides.
  std::weak_ptr<TVXContentSizeMonitor> weak = std::static_pointer_cast<TVXContentSizeMonitor>(shared_from_this());
  auto context = TVXEventContextForObject(ad_.lock());
  // The context and handler are captured by value, so errors are still reported and the handler
  // still runs if the monitor is gone by the time the script answers.
  auto answer = [weak, context, completionHandler](const tvx::Value& result, const tvx::ErrorRef& error) {
    if (error || result.isNull() || (result.isString() && result.stringValue().empty())) {
      TVXPostErrorEvent(context, "Could not get content height from ad JavaScript.\u00a0%@", error);
      completionHandler(tvx::kViewNoIntrinsicMetric);
      return;
    }
    std::optional<double> height = TVXContentHeightFromValue(result);
    if (!height) {
      TVXPostErrorEvent(context, "Not a valid height value:\u00a0%@", result);
      completionHandler(tvx::kViewNoIntrinsicMetric);
      return;
    }
    // Stored before the handler runs, so the handler can already read it from
    // lastObservedContentHeight.
    if (auto self = weak.lock()) self->updateContentHeight(*height);
    completionHandler(*height);
  };
  if (!controller) {
    // Without a controller the failure takes the same path as a script error, and the handler runs
    // before this method returns.
    answer(tvx::Value(), TVXErrorWithInternalCodeAndDescription(1, "The web view is gone."));
    return;
  }
  controller->asyncEvaluateJavaScriptFromString(kContentHeightScript, std::move(answer));
}

void TVXContentSizeMonitor::updateContentHeight(double height) {
  TVX_CHECK_MAIN_THREAD();
  if (height == lastObservedContentHeight_) return;
  // Set before posting, so a listener that reports the same height back during the post stops at
  // the check above. It is kept even when the ad is gone and nothing is posted.
  lastObservedContentHeight_ = height;
  if (auto ad = ad_.lock()) TVXPostNotification(TVXNotificationAdSizeDidChange, ad, tvx::Value(tvx::Dictionary{{"height", height}}));
}
