// Laying views out with constraints: centring in, matching and filling the superview, fixed
// sizes, edge margins, and the seven positions of a view in a container's safe area. Main
// thread only.
#pragma once

#include "platform/uikit/Geometry.h"
#include "platform/uikit/View.h"

// Positions for TVXPositionViewInViewWithMargins; any other value means top right.
enum TVXViewPosition : long {
  TVXViewPositionTopCenter = 1,
  TVXViewPositionTopLeft = 2,
  TVXViewPositionCenter = 3,
  TVXViewPositionBottomRight = 4,
  TVXViewPositionBottomCenter = 5,
  TVXViewPositionBottomLeft = 6,
  TVXViewPositionTopRight = 0,
};

// Each switches the view's autoresizing-mask constraints off and adds the constraints to the
// superview (nothing more without one).
void TVXCenterInSuperview(const tvx::ViewRef& view);
void TVXMatchSuperviewSize(const tvx::ViewRef& view);
void TVXFillSuperview(const tvx::ViewRef& view);
// Adds width and height constraints to the view itself.
void TVXConstrainViewToSize(const tvx::ViewRef& view, tvx::Size size);
// Activates the four edges at the margin inside the superview and marks it for layout.
void TVXConstrainViewToSuperviewEdgesWithMargin(const tvx::ViewRef& view, double margin);
// Replaces the container's constraints on the view with the two that the position names,
// against the container's safe-area guide; each margin is added with its sign (a right or
// bottom inset needs a negative value).
void TVXPositionViewInViewWithMargins(const tvx::ViewRef& view, const tvx::ViewRef& container, long position,
                                      double top, double left, double bottom, double right);
void TVXPositionViewInView(const tvx::ViewRef& view, const tvx::ViewRef& container, long position);
