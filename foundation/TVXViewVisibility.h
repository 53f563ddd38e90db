// How much of a view is really on screen: its rectangle clipped by its window, itself and every
// ancestor that clips, zero when the app, window, scene or an ancestor hides it. Transparency
// and covering views are not considered. Main thread only.
#pragma once

#include <functional>

#include "platform/foundation/Value.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/View.h"

// The visible part of the view in window coordinates, or the zero rectangle. Unless the flag
// says to ignore it, an app that is not active gives zero. A window in a scene needs the scene
// in the foreground (windows without a scene have no such check).
tvx::Rect TVXVisibleBoundsRelativeToWindow(const tvx::ViewRef& view, bool ignoreApplicationState);
// The same, never ignoring the application state, in the view's own coordinates.
tvx::Rect TVXVisibleBounds(const tvx::ViewRef& view);
// For every scroll-view ancestor, nearest first, its bounds in window coordinates as boxed
// rectangles (tvx::GeometryValue).
tvx::Array TVXScrollableSuperviewBoundsForView(const tvx::ViewRef& view);

namespace tvx {
// The web layer installs the lookup of its hidden placeholder host (the view or window that keeps
// off-screen web views in a window); it answers the host when it exists, without creating it.
// Neither the placeholder nor anything in it counts as visible. Install at load or on the main
// thread; the lookup is called on the main thread.
void setPlaceholderViewLookup(std::function<ViewRef()> lookup);
}  // namespace tvx
