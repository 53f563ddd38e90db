/*
 * Carries the values of a creative's video notifications into an ad video controller. create
 * registers one handler for metadata and one for playback time on the message source; each locks
 * the weakly held controller and then sends its keys one by one through applyKey, which looks up,
 * converts and applies. A controller that is gone ends the call before a key is read. No value is
 * stored here between calls.
 */
#include "native/TVXVideoMetadataMonitor.h"

#include "foundation/TVXActionParameters.h"
#include "foundation/TVXNumberConversion.h"
#include "foundation/TVXReporting.h"
#include "native/TVXAdVideoController.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ThreadChecks.h"

std::shared_ptr<TVXVideoMetadataMonitor> TVXVideoMetadataMonitor::create(
    const tvx::ObjectRef& messageSource, const std::weak_ptr<TVXAdVideoController>& videoController) {
  auto monitor = std::make_shared<TVXVideoMetadataMonitor>();
  monitor->videoController_ = videoController;
  // Without a source the monitor is still returned: the handlers can be called directly, they just
  // receive no notifications.
  if (!messageSource) return monitor;
  // The observer blocks belong to observers_, which the monitor owns, so a strong capture would
  // form a cycle and the monitor would never be freed.
  std::weak_ptr<TVXVideoMetadataMonitor> weakSelf = monitor;
  monitor->observers_->addObserverForName(TVXNotificationVideoMetadataAction, messageSource, tvx::OperationQueue::mainQueue(),
                                          [weakSelf](const tvx::Notification& n) {
                                            if (auto self = weakSelf.lock()) self->handleVideoMetadata(TVXActionParametersFromNotification(n));
                                          });
  monitor->observers_->addObserverForName(TVXNotificationVideoCurrentTimeUpdate, messageSource, tvx::OperationQueue::mainQueue(),
                                          [weakSelf](const tvx::Notification& n) {
                                            if (auto self = weakSelf.lock()) self->handleCurrentTimeUpdate(TVXActionParametersFromNotification(n));
                                          });
  return monitor;
}

namespace {

// Calls `apply` with the converted value of a present key, or posts the error with the value's
// kind when it does not convert.
template <class T, class Convert, class Apply>
void applyKey(const tvx::Value& parameters, std::string_view key, const char* errorFormat, Convert convert, Apply apply) {
  const tvx::Value* value = parameters.find(key);
  if (!value) return;
  std::optional<T> converted = convert(*value);
  // A missing key has already returned quietly, so the error concerns present values only. The
  // setter is not called for such a value.
  if (!converted) {
    TVXPostErrorEvent(nullptr, errorFormat, value->kindName());
    return;
  }
  apply(*converted);
}

// The platform reads floats in single precision.
std::optional<double> floatFromValue(const tvx::Value& value) {
  // The round trip through float changes the value slightly: 0.1 comes out as about 0.1000000015.
  std::optional<double> d = tvx::doubleFromValue(value);
  if (!d) return std::nullopt;
  return static_cast<double>(static_cast<float>(*d));
}

}  // namespace

void TVXVideoMetadataMonitor::handleVideoMetadata(const tvx::Value& parameters) {
  TVX_CHECK_MAIN_THREAD();
  auto controller = videoController_.lock();
  if (!controller) return;
  // Set before the keys are read, so even parameters without one usable value mark the controller
  // as having video content.
  controller->setHasVideoContent(true);
  applyKey<double>(parameters, "duration", "Invalid duration parameter type %@", floatFromValue,
                   [&](double v) { controller->setDuration(v); });
  applyKey<int64_t>(parameters, "playbackState", "Invalid playbackState parameter type %@", tvx::integerFromValue,
                    [&](int64_t v) { controller->setVideoPlaybackState(v); });
  applyKey<bool>(parameters, "muted", "Invalid muted parameter type %@", tvx::boolFromValue,
                 [&](bool v) { controller->setVideoMuted(v); });
  // Converted without the single-precision step that duration and currentTime go through, so the
  // ratio keeps its full double value.
  applyKey<double>(parameters, "aspectRatio", "Invalid aspect ratio parameter type %@", tvx::doubleFromValue,
                   [&](double v) { controller->setAspectRatio(v); });
  applyKey<bool>(parameters, "customControlsAllowed", "Invalid custom control enabled parameter type %@", tvx::boolFromValue,
                 [&](bool v) { controller->setCustomControlsEnabled(v); });
  applyKey<bool>(parameters, "clickToExpandAllowed", "Invalid click to expand enabled parameter type %@", tvx::boolFromValue,
                 [&](bool v) { controller->setClickToExpandEnabled(v); });
}

void TVXVideoMetadataMonitor::handleCurrentTimeUpdate(const tvx::Value& parameters) {
  TVX_CHECK_MAIN_THREAD();
  auto controller = videoController_.lock();
  if (!controller) return;
  applyKey<double>(parameters, "currentTime", "Invalid currentTime parameter type %@", floatFromValue,
                   [&](double v) { controller->setCurrentTime(v); });
}
