/*
 * An action notification is validated and decoded in handleAnimationNotification, which passes the
 * configurations, the duration in seconds and the request ID to handleAnimations. That method
 * posts "prepare", starts a view animation whose block posts "perform", and reports to the
 * creative from the completion block. Both notifications carry the same user info, so observers
 * can set up on the first and change their views on the second. A request that fails a check posts
 * one error event and starts no animation.
 */
#include "web/TVXAnimateViewActionMonitor.h"

#include "foundation/TVXActionNames.h"
#include "foundation/TVXActionParameters.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "platform/foundation/ThreadChecks.h"

std::shared_ptr<TVXAnimateViewActionMonitor> TVXAnimateViewActionMonitor::create(const std::shared_ptr<TVXWebAdView>& webAdView,
                                                                                 const tvx::ObjectRef& messageSource) {
  std::shared_ptr<TVXAnimateViewActionMonitor> monitor(new TVXAnimateViewActionMonitor());
  monitor->webAdView_ = webAdView;
  // Without a source the monitor observes nothing, but handleAnimations can still be called on it
  // directly.
  if (!messageSource) return monitor;
  std::weak_ptr<TVXAnimateViewActionMonitor> weakSelf = monitor;
  monitor->observers_->addObserverForName(TVXNotificationReceivedActionAnimateViews, messageSource,
                                          tvx::OperationQueue::mainQueue(), [weakSelf](const tvx::Notification& n) {
                                            if (auto self = weakSelf.lock()) self->handleAnimationNotification(n);
                                          });
  return monitor;
}

void TVXAnimateViewActionMonitor::handleAnimationNotification(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  const TVXEventContextRef context = TVXEventContextForObject(notification.object);
  const tvx::Value parameters = TVXActionParametersFromNotification(notification);
  // Milliseconds, with 0 when absent; converted to seconds at the end, so 250 becomes 0.25.
  const double durationMs = TVXDoubleForKeyWithDefaultValue(parameters, "animation_duration_ms", 0);
  const tvx::Value requestID = TVXObjectForKeyIfIsKindOfClass(parameters, "request_id", TVXClass::String);
  const tvx::Value animationsText = TVXObjectForKeyIfIsKindOfClass(parameters, "animations", TVXClass::String);
  // The ID is required because the completion event carries it back, letting the creative match
  // the end to its request.
  if (!requestID.isString()) {
    TVXPostErrorEvent(context, "Invalid animation parameters. %@", parameters);
    return;
  }
  tvx::ErrorRef error;
  // Missing text yields a null value and so takes the same error branch as text that doesn't
  // decode to an array. No error object exists in that case, hence the "(null)" fallback in the
  // message.
  const tvx::Value animations = animationsText.isString() ? TVXJSONDeserializeArray(animationsText.stringValue(), &error) : tvx::Value();
  if (!animations.isArray()) {
    TVXPostErrorEvent(context, "Failed to decode animations JSON %@ with error %@", animationsText,
                      error ? error->localizedDescription() : std::string("(null)"));
    return;
  }
  const auto configs = TVXVideoAnimationConfig::animationConfigsFromAnimations(animations);
  // The array can have entries and still give no configurations, for example when it holds just a
  // "banner" entry.
  if (configs.empty()) {
    TVXPostErrorEvent(context, "Animation VMSG must never run with empty animations.");
    return;
  }
  handleAnimations(configs, durationMs / 1000.0, requestID.stringValue());
}

void TVXAnimateViewActionMonitor::handleAnimations(const std::vector<TVXVideoAnimationConfigRef>& animations, double duration,
                                                   const std::optional<std::string>& requestIdentifier) {
  TVX_CHECK_MAIN_THREAD();
  auto view = webAdView_.lock();
  if (!view) return;
  tvx::Array configs;
  // The value holds a plain object reference, so receivers have to cast each element back to
  // TVXVideoAnimationConfig.
  for (const auto& config : animations) configs.push_back(tvx::Value(std::static_pointer_cast<tvx::Object>(config)));
  const tvx::Value userInfo(tvx::Dictionary{
      {"parameters", tvx::Dictionary{{TVXAnimateViewNotificationUserInfoKeyAnimations, tvx::Value(std::move(configs))}}}});
  // Posted before the animation block, so view changes that observers make here are not animated
  // along with those made on "perform".
  TVXPostNotification(TVXMainThreadNotificationAnimateViewPrepareAnimation, view, userInfo);
  // The blocks can outlive this call, so they hold the view weakly and do nothing once it is gone.
  std::weak_ptr<TVXWebAdView> weakView = view;
  // The "-1" is used just for direct callers that pass no ID; requests from notifications have one
  // by now.
  const std::string requestID = requestIdentifier.value_or("-1");
  tvx::View::animateWithDuration(
      duration, [weakView, userInfo] {
        if (auto v = weakView.lock()) TVXPostNotification(TVXMainThreadNotificationAnimateViewPerformAnimation, v, userInfo);
      },
      [weakView, requestID](bool) {
        // The finished flag is ignored, so "completed" is sent whichever value it has.
        if (auto v = weakView.lock()) {
          // The enabled state is read when the animation ends, not when it starts.
          v->dispatchSDKEvent("animation", tvx::Dictionary{{"action", "completed"},
                                                          {"request_id", requestID},
                                                          {"animation_enabled", tvx::View::areAnimationsEnabled()}});
        }
      });
}
