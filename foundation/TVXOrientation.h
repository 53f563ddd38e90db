// Interface-orientation masks and strings, the orientation script for web creatives, and
// forcing a presented ad controller into the orientation its ad asks for by turning its view.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/InterfaceOrientation.h"
#include "platform/uikit/ViewController.h"

// A view controller that can be forced into an orientation (the full-screen ad controller).
// TVXUpdateViewControllerOrientation acts on controllers that also adopt this.
class TVXOrientationForcing {
 public:
  virtual ~TVXOrientationForcing() = default;
  // The orientations the ad asks for.
  virtual tvx::InterfaceOrientationMask adOrientations() const = 0;
  virtual void setSupportedInterfaceOrientations(tvx::InterfaceOrientationMask mask) = 0;
  // An orientation value, 0 for none.
  virtual tvx::InterfaceOrientation forcedAdOrientation() const = 0;
  virtual void setForcedAdOrientation(tvx::InterfaceOrientation orientation) = 0;
  virtual void viewChangedToOrientation(tvx::InterfaceOrientation orientation) = 0;
  virtual double orientationUpdateAnimationDuration() const = 0;
};

// 1 shifted left by the orientation (0 for negative or too large values).
tvx::InterfaceOrientationMask TVXInterfaceOrientationMaskFromOrientation(tvx::InterfaceOrientation orientation);
// True when the mask holds a portrait (6) and a landscape (24) orientation.
bool TVXInterfaceOrientationMaskSupportsPortraitAndLandscape(tvx::InterfaceOrientationMask mask);
// The setting application_supports_split_screen.
bool TVXShouldIgnoreOrientationLock();
// 30 for portrait and landscape, 24 for landscape only, 6 otherwise (also for 0).
tvx::InterfaceOrientationMask TVXNormalizeOrientationMask(tvx::InterfaceOrientationMask mask);
// "any", "l" or "p"; nullopt for a mask without either kind (0 included).
std::optional<std::string> TVXOrientationStringFromInterfaceOrientationMask(tvx::InterfaceOrientationMask mask);
std::optional<std::string> TVXOrientationStringFromInterfaceOrientation(tvx::InterfaceOrientation orientation);
// "any" 30; a word beginning with "p" 6, with "l" 24, with "c" the current orientation's kind;
// anything else (nullopt included) 0 after the error event "Unknown orientation: %@".
tvx::InterfaceOrientationMask TVXInterfaceOrientationMaskFromString(const std::optional<std::string>& string);
// The mask of the string under "o" in the user info's "parameters"; 30 when it is missing,
// empty or gives 0.
tvx::InterfaceOrientationMask TVXOrientationMaskFromNotification(const tvx::Notification& notification);
// The script that makes window.orientation answer the orientation's angle (and, with the flag,
// dispatches "orientationchange"); nullopt for orientations outside 1...4.
std::optional<std::string> TVXUpdateWebViewOrientationScript(tvx::InterfaceOrientation orientation,
                                                             bool dispatchEvent);
// Turns the controller's view by quarter turns into the frame, animated over its
// orientationUpdateAnimationDuration (when it adopts TVXOrientationForcing).
void TVXRotateViewController(const tvx::ViewControllerRef& controller, long quarterTurns, const tvx::Rect& frame);
// Forces a presented TVXOrientationForcing controller into the orientation its ad asks for.
void TVXUpdateViewControllerOrientation(const tvx::ViewControllerRef& controller);
