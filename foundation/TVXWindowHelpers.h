// Finding the app's main window, the window of a view controller, the controller to present
// from, the orientations the app allows and the status bar's visibility, in apps with or
// without scenes. Main thread only (they read the user interface).
#pragma once

#include <memory>

#include "platform/uikit/InterfaceOrientation.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

// The app's main window: the key window of the best-ranked connected scene when the
// application object searches by scene (an error event when that differs from the app's key
// window), else the app's key window; failing both, the app delegate's window. Nil when none.
tvx::WindowRef TVXMainWindow();
// The window of the first controller, from the top of the presented chain above the controller
// back along the presenting chain, whose view is in a window; nil if none is.
tvx::WindowRef TVXWindowForViewController(const tvx::ViewControllerRef& controller);
// The top-most controller presented above the window's root view controller (nil window: the
// main window).
tvx::ViewControllerRef TVXTopViewControllerForWindow(const tvx::WindowRef& window);
// The top-most controller presented above the controller, or, when its view is in no window,
// the main window's top controller; never an alert controller (nil instead).
tvx::ViewControllerRef TVXViewControllerToPresentFromForViewController(const tvx::ViewControllerRef& controller);
// The app delegate's answer for the main window (unless application_supports_split_screen is on,
// and when it is not 0), else the app's own supported orientations.
tvx::InterfaceOrientationMask TVXMainWindowSupportedInterfaceOrientations();
// True when the mask shares an orientation with TVXMainWindowSupportedInterfaceOrientations().
bool TVXApplicationSupportsOrientations(tvx::InterfaceOrientationMask mask);
// Whether the status bar of the view's window scene is hidden; outside a scene, the application's.
bool TVXStatusBarHiddenForView(const tvx::ViewRef& view);
// The interface orientation of the view's window scene, else of the main window's scene, else
// the application's.
tvx::InterfaceOrientation TVXApplicationInterfaceOrientation(const tvx::ViewRef& view);
