/*
 * Computes the part of a view that its window and clipping ancestors leave on screen. The
 * window-relative function rejects hidden or inactive cases first, then shrinks the window's
 * bounds while walking up the superviews. The view-relative one converts that result, and a
 * separate walk collects the bounds of scroll-view ancestors. The installed placeholder lookup is
 * shared state, asked anew on each visibility query.
 */
#include "foundation/TVXViewVisibility.h"

#include "foundation/TVXApplicationStateEvents.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/Window.h"
#include "foundation/TVXSeamRegistry.h"

namespace {

// A function-local static is built on first use, so a lookup can be installed during static
// initialisation of another file.
std::function<tvx::ViewRef()>& placeholderLookup() {
  static std::function<tvx::ViewRef()> lookup;
  return lookup;
}

bool isPlaceholder(const tvx::View* view, const tvx::ViewRef& placeholder) {
  return placeholder && view == placeholder.get();
}

}  // namespace

void tvx::setPlaceholderViewLookup(std::function<ViewRef()> lookup) { placeholderLookup() = std::move(lookup); }

tvx::Rect TVXVisibleBoundsRelativeToWindow(const tvx::ViewRef& view, bool ignoreApplicationState) {
  TVX_CHECK_MAIN_THREAD();
  if (!ignoreApplicationState &&
      tvx::Application::sharedApplication()->applicationState() != tvx::ApplicationState::Active) {
    return tvx::Rect::zero();
  }
  if (!view) return tvx::Rect::zero();
  auto window = view->window();
  // An empty std::function throws when called, hence the test first.
  auto placeholder = placeholderLookup() ? placeholderLookup()() : nullptr;
  if (!window || window->isHidden() || isPlaceholder(window.get(), placeholder)) return tvx::Rect::zero();
  if (auto scene = window->windowScene(); scene && !TVXSceneInForeground(scene)) return tvx::Rect::zero();

  tvx::Rect visible = window->bounds();
  for (auto v = view; v; v = v->superview()) {
    if (v->isHidden() || isPlaceholder(v.get(), placeholder)) return tvx::Rect::zero();
    // The view's own bounds always count; an ancestor that does not clip is skipped, though its
    // hidden flag still matters.
    if (v == view || v->clipsToBounds()) {
      visible = visible.intersection(v->convertRectToView(v->bounds(), window));
      if (visible.isEmpty()) return tvx::Rect::zero();
    }
  }
  return visible;
}

tvx::Rect TVXVisibleBounds(const tvx::ViewRef& view) {
  TVX_CHECK_MAIN_THREAD();
  tvx::Rect visible = TVXVisibleBoundsRelativeToWindow(view, false);
  // Must come before the conversion: a zero result can mean that the view or its window is null.
  if (visible == tvx::Rect::zero()) return visible;
  return view->convertRectFromView(visible, view->window());
}

tvx::Array TVXScrollableSuperviewBoundsForView(const tvx::ViewRef& view) {
  TVX_CHECK_MAIN_THREAD();
  tvx::Array bounds;
  for (auto v = view ? view->superview() : nullptr; v; v = v->superview()) {
    if (std::dynamic_pointer_cast<tvx::ScrollView>(v)) {
      // A null target view means window coordinates.
      bounds.push_back(tvx::GeometryValue::withRect(v->convertRectToView(v->bounds(), nullptr)));
    }
  }
  return bounds;
}

namespace {
const bool kSeamProbe = tvx::registerSeamProbe("visibility.placeholderViewLookup", [] { return bool(placeholderLookup()); });
}  // namespace
