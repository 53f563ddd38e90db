/*
 * Converts between orientations, masks and short strings, and turns a presented ad's view when the
 * application's orientation does not suit it. Conversions work on two groups, portrait and
 * landscape, and mostly treat a group as a whole. TVXUpdateViewControllerOrientation compares the
 * current orientation with the ad's mask, picks a forced orientation and a number of quarter
 * turns, and leaves the transform to TVXRotateViewController. The functions that ask the
 * application or touch views must run on the main thread.
 */
#include "foundation/TVXOrientation.h"

#include <cmath>

#include "foundation/TVXReporting.h"
#include "foundation/TVXApplicationSeam.h"
#include "foundation/TVXWindowHelpers.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/ThreadChecks.h"

namespace {
constexpr tvx::InterfaceOrientationMask kPortraitMasks =
    tvx::kInterfaceOrientationMaskPortrait | tvx::kInterfaceOrientationMaskPortraitUpsideDown;
constexpr tvx::InterfaceOrientationMask kLandscapeMasks = tvx::kInterfaceOrientationMaskLandscape;
}  // namespace

tvx::InterfaceOrientationMask TVXInterfaceOrientationMaskFromOrientation(tvx::InterfaceOrientation orientation) {
  // Keeps the shift count in range. Orientation 3 gives 1ul << 3, which is 8; a negative value, or
  // 63 and above, gives the empty mask.
  if (orientation < 0 || orientation >= 63) return 0;
  return 1ul << orientation;
}

bool TVXInterfaceOrientationMaskSupportsPortraitAndLandscape(tvx::InterfaceOrientationMask mask) {
  // One bit from each group is enough; the mask need not hold all of them.
  return (mask & kPortraitMasks) && (mask & kLandscapeMasks);
}

bool TVXShouldIgnoreOrientationLock() {
  return tvx::setting(tvx::settings::ApplicationSupportsSplitScreen);
}

// Widens a mask to whole groups, so a single landscape bit becomes both landscape orientations. An
// empty mask becomes portrait.
tvx::InterfaceOrientationMask TVXNormalizeOrientationMask(tvx::InterfaceOrientationMask mask) {
  if (TVXInterfaceOrientationMaskSupportsPortraitAndLandscape(mask)) return kPortraitMasks | kLandscapeMasks;
  if (mask & kLandscapeMasks) return kLandscapeMasks;
  return kPortraitMasks;
}

std::optional<std::string> TVXOrientationStringFromInterfaceOrientationMask(tvx::InterfaceOrientationMask mask) {
  // Must come first, since a mask with both groups would otherwise be answered as "l".
  if (TVXInterfaceOrientationMaskSupportsPortraitAndLandscape(mask)) return "any";
  if (mask & kLandscapeMasks) return "l";
  if (mask & kPortraitMasks) return "p";
  return std::nullopt;
}

std::optional<std::string> TVXOrientationStringFromInterfaceOrientation(tvx::InterfaceOrientation orientation) {
  // One orientation sets at most one bit, so the answer is "p", "l" or nullopt, not "any".
  return TVXOrientationStringFromInterfaceOrientationMask(TVXInterfaceOrientationMaskFromOrientation(orientation));
}

tvx::InterfaceOrientationMask TVXInterfaceOrientationMaskFromString(const std::optional<std::string>& string) {
  TVX_CHECK_MAIN_THREAD();
  if (string) {
    const std::string& s = *string;
    if (s == "any") return kPortraitMasks | kLandscapeMasks;
    // Only the first letter counts from here on, so "p" and "portrait" read alike, while "any"
    // must match in full.
    if (s.starts_with("p")) return kPortraitMasks;
    if (s.starts_with("l")) return kLandscapeMasks;
    // Resolved against the application's orientation at the time of the call, so the same string
    // can give different masks.
    if (s.starts_with("c")) {
      return tvx::interfaceOrientationIsLandscape(TVXApplicationInterfaceOrientation(nullptr)) ? kLandscapeMasks
                                                                                              : kPortraitMasks;
    }
  }
  TVXPostErrorEvent(nullptr, "Unknown orientation: %@", string ? tvx::Value(*string) : tvx::Value());
  return 0;
}

tvx::InterfaceOrientationMask TVXOrientationMaskFromNotification(const tvx::Notification& notification) {
  const tvx::Value& parameters = notification.userInfo["parameters"];
  const tvx::Value& o = parameters["o"];
  // A missing, empty or non-string value means no restriction and posts no error event.
  if (!o.isString() || o.stringValue().empty()) return kPortraitMasks | kLandscapeMasks;
  auto mask = TVXInterfaceOrientationMaskFromString(o.stringValue());
  // An unknown string has already posted an error event; its 0 is widened to every orientation so
  // that callers do not receive an empty mask.
  return mask ? mask : kPortraitMasks | kLandscapeMasks;
}

std::optional<std::string> TVXUpdateWebViewOrientationScript(tvx::InterfaceOrientation orientation,
                                                             bool dispatchEvent) {
  // Degrees as web pages expect them in window.orientation: 0 and 180 for portrait, 90 and -90 for
  // landscape.
  long angle;
  switch (orientation) {
    case tvx::kInterfaceOrientationPortrait: angle = 0; break;
    case tvx::kInterfaceOrientationPortraitUpsideDown: angle = 180; break;
    case tvx::kInterfaceOrientationLandscapeRight: angle = 90; break;
    case tvx::kInterfaceOrientationLandscapeLeft: angle = -90; break;
    default: return std::nullopt;
  }
  std::string script = tvx::formatString("window.__defineGetter__('orientation',function(){return %ld;});", angle);
  if (dispatchEvent) {
    // Appended after the getter, so page handlers of the event already read the new angle.
    script +=
        "(function(){var event = document.createEvent('Events');event.initEvent('orientationchange', true, "
        "false);window.dispatchEvent(event);})();";
  }
  return script;
}

void TVXRotateViewController(const tvx::ViewControllerRef& controller, long quarterTurns, const tvx::Rect& frame) {
  TVX_CHECK_MAIN_THREAD();
  if (!controller) return;
  auto forcing = std::dynamic_pointer_cast<TVXOrientationForcing>(controller);
  // A controller that does not implement TVXOrientationForcing is turned without animation.
  double duration = forcing ? forcing->orientationUpdateAnimationDuration() : 0;
  auto view = controller->view();
  tvx::View::animateWithDuration(duration, [&] {
    // Reset before the frame is set, because a view's frame is not meaningful under a transform
    // other than identity. This also undoes an earlier turn.
    view->setTransform(tvx::AffineTransform::identity());
    view->setFrame(frame);
    if (quarterTurns == 0) return;
    tvx::AffineTransform t = view->transform();
    if (quarterTurns % 2 != 0) {
      // Moves the centre of the swapped frame onto the centre of the window. For a 400 by 800
      // window the frame is 800 by 400, d is 400 - 200 = 200, and the shift by (-200, 200) takes
      // the centre from (400, 200) to (200, 400).
      double d = frame.size.width / 2 - frame.size.height / 2;
      t = t.translatedBy(-d, d);
    }
    view->setTransform(t.rotatedBy(static_cast<double>(quarterTurns) * M_PI / 2));
    view->setNeedsLayout();
  });
}

void TVXUpdateViewControllerOrientation(const tvx::ViewControllerRef& controller) {
  TVX_CHECK_MAIN_THREAD();
  auto forcing = std::dynamic_pointer_cast<TVXOrientationForcing>(controller);
  if (!forcing) return;
  bool allowed = tvx::applicationSupportsMultipleScenes() ||
                 tvx::setting(tvx::settings::ShouldForceOrientationWhenMultipleScenesUnsupported);
  // A controller that is not presented, or an ad that names no orientations, is left as it is.
  if (!allowed || !controller->presentingViewController() || forcing->adOrientations() == 0) return;

  auto view = controller->view();
  tvx::InterfaceOrientation current = TVXApplicationInterfaceOrientation(view);
  tvx::InterfaceOrientationMask currentMask = TVXInterfaceOrientationMaskFromOrientation(current);
  tvx::InterfaceOrientationMask adMask = forcing->adOrientations();
  // An ad that takes both groups may follow the device; otherwise the controller is limited to the
  // current orientation, the one the turn below is worked out from.
  forcing->setSupportedInterfaceOrientations(
      TVXInterfaceOrientationMaskSupportsPortraitAndLandscape(adMask) ? kPortraitMasks | kLandscapeMasks : currentMask);

  auto window = TVXWindowForViewController(controller);
  tvx::Rect bounds = window ? window->bounds() : view->bounds();
  tvx::InterfaceOrientation forced = 0;
  long turns = 0;
  tvx::Rect frame = bounds;
  // True when the current orientation lies outside the ad's groups. Because the ad's mask is
  // normalized, an ad asking for landscape left also accepts landscape right and is not turned.
  if (currentMask == 0 || (currentMask & TVXNormalizeOrientationMask(adMask)) != currentMask) {
    // Width and height trade places, as each case below makes an odd number of quarter turns.
    frame = tvx::Rect(0, 0, bounds.size.height, bounds.size.width);
    if (currentMask & kPortraitMasks) {
      forced = tvx::kInterfaceOrientationLandscapeRight;
      turns = 1;
    } else if (current == tvx::kInterfaceOrientationLandscapeLeft) {
      forced = tvx::kInterfaceOrientationPortrait;
      turns = 1;
    } else if (current == tvx::kInterfaceOrientationLandscapeRight) {
      forced = tvx::kInterfaceOrientationPortrait;
      // Three quarter turns, 270 degrees, where landscape left needs one, so the two landscape
      // sides turn in opposite directions.
      turns = 3;
    } else {
      TVXPostErrorEvent(nullptr, "Can't force orient ad. Unknown application interface orientation.");
      return;
    }
  }
  // When no turn is needed, forced is still 0 and turns is 0, so the calls below clear an earlier
  // forced orientation and its transform. The controller is told of the change last, after its
  // view has been given the new frame.
  forcing->setForcedAdOrientation(forced);
  TVXRotateViewController(controller, turns, frame);
  forcing->viewChangedToOrientation(forced);
}
