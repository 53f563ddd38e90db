/*
 * Builds layout constraints that tie a view to its superview, to a fixed size or to a container's
 * safe area. The superview helpers share one routine that pins a pair of attributes, and filling
 * is centring plus size matching. Positioning in a container first drops the constraints that tie
 * the view to it, then activates one pair chosen by position.
 */
#include "foundation/TVXViewLayout.h"

#include <algorithm>

#include "foundation/TVXReporting.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/LayoutConstraint.h"

namespace {

// Pins two attributes of the view to the same attributes of its superview. The constraints are
// held by the superview, and calling this again adds another pair, since earlier ones are not
// removed.
void addToSuperview(const tvx::ViewRef& view, tvx::LayoutAttribute first, tvx::LayoutAttribute second) {
  if (!view) return;
  // Comes before the superview check, so a view without a superview still has its autoresizing
  // constraints switched off.
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto superview = view->superview();
  if (!superview) return;
  superview->addConstraint(tvx::LayoutConstraint::create(view, first, superview, first));
  superview->addConstraint(tvx::LayoutConstraint::create(view, second, superview, second));
}

}  // namespace

void TVXCenterInSuperview(const tvx::ViewRef& view) {
  TVX_CHECK_MAIN_THREAD();
  addToSuperview(view, tvx::LayoutAttribute::CenterX, tvx::LayoutAttribute::CenterY);
}

void TVXMatchSuperviewSize(const tvx::ViewRef& view) {
  TVX_CHECK_MAIN_THREAD();
  addToSuperview(view, tvx::LayoutAttribute::Width, tvx::LayoutAttribute::Height);
}

// Four constraints in all: equal centres and equal sizes make the edges coincide.
void TVXFillSuperview(const tvx::ViewRef& view) {
  TVX_CHECK_MAIN_THREAD();
  TVXCenterInSuperview(view);
  TVXMatchSuperviewSize(view);
}

// Needs no superview, because the constraints refer to the view alone and are held by it.
void TVXConstrainViewToSize(const tvx::ViewRef& view, tvx::Size size) {
  TVX_CHECK_MAIN_THREAD();
  if (!view) return;
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  view->addConstraint(view->widthAnchor().constraintEqualToConstant(size.width));
  view->addConstraint(view->heightAnchor().constraintEqualToConstant(size.height));
}

void TVXConstrainViewToSuperviewEdgesWithMargin(const tvx::ViewRef& view, double margin) {
  TVX_CHECK_MAIN_THREAD();
  auto superview = view ? view->superview() : nullptr;
  if (!superview) return;
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  // Right and bottom take the negated margin because coordinates grow rightwards and downwards: a
  // margin of 12 in a superview 400 wide spans 12 to 388.
  tvx::LayoutConstraint::activateConstraints({
      view->topAnchor().constraintEqualToAnchor(superview->topAnchor(), margin),
      view->rightAnchor().constraintEqualToAnchor(superview->rightAnchor(), -margin),
      view->bottomAnchor().constraintEqualToAnchor(superview->bottomAnchor(), -margin),
      view->leftAnchor().constraintEqualToAnchor(superview->leftAnchor(), margin),
  });
  superview->setNeedsLayout();
}

void TVXPositionViewInViewWithMargins(const tvx::ViewRef& view, const tvx::ViewRef& container, long position,
                                      double top, double left, double bottom, double right) {
  TVX_CHECK_MAIN_THREAD();
  if (!view) return;
  if (container) {
    // Matches are collected first, so the container's list is not changed while it is being
    // walked. This takes out every constraint there that involves the view, including centring or
    // size ones from the helpers above.
    std::vector<std::shared_ptr<tvx::LayoutConstraint>> old;
    for (auto& c : container->constraints()) {
      if (c->firstItem() == view || c->secondItem() == view) old.push_back(c);
    }
    tvx::LayoutConstraint::deactivateConstraints(old);
  }
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  std::shared_ptr<tvx::LayoutConstraint> leftC, topC, rightC, bottomC, centerX, centerY;
  // Without a container all six candidates stay null, which is what leads to the error below.
  if (container) {
    auto guide = container->safeAreaLayoutGuide();
    leftC = view->leftAnchor().constraintEqualToAnchor(guide->leftAnchor(), left);
    topC = view->topAnchor().constraintEqualToAnchor(guide->topAnchor(), top);
    rightC = view->rightAnchor().constraintEqualToAnchor(guide->rightAnchor(), right);
    bottomC = view->bottomAnchor().constraintEqualToAnchor(guide->bottomAnchor(), bottom);
    centerX = view->centerXAnchor().constraintEqualToAnchor(guide->centerXAnchor());
    centerY = view->centerYAnchor().constraintEqualToAnchor(guide->centerYAnchor());
  }
  std::shared_ptr<tvx::LayoutConstraint> first, second;
  // Each position needs one horizontal and one vertical constraint. A centred axis ignores its
  // margins, so position 3 uses none of the four.
  switch (position) {
    case TVXViewPositionTopCenter: first = topC; second = centerX; break;
    case TVXViewPositionTopLeft: first = leftC; second = topC; break;
    case TVXViewPositionCenter: first = centerY; second = centerX; break;
    case TVXViewPositionBottomRight: first = rightC; second = bottomC; break;
    case TVXViewPositionBottomCenter: first = bottomC; second = centerX; break;
    case TVXViewPositionBottomLeft: first = leftC; second = bottomC; break;
    default: first = rightC; second = topC; break;
  }
  // Reached when the container is null, whatever the position. By now the view's autoresizing
  // constraints are already off.
  if (!first || !second) {
    TVXPostErrorEvent(nullptr, "Got nil constraints while positioning view in view.");
    return;
  }
  tvx::LayoutConstraint::activateConstraints({first, second});
  container->setNeedsLayout();
}

void TVXPositionViewInView(const tvx::ViewRef& view, const tvx::ViewRef& container, long position) {
  TVX_CHECK_MAIN_THREAD();
  TVXPositionViewInViewWithMargins(view, container, position, 0, 0, 0, 0);
}
