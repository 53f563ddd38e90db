/*
 * Lays out the browser's three parts with constraints that are made once, in setUp(). Side edges
 * are pinned alike for each part, while the vertical chain runs from the header through the web
 * view to the footer. Afterwards only the constants of the two kept height constraints change,
 * when the safe area does.
 */
#include "web/TVXBrowserView.h"

#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"

namespace {
constexpr double kBarHeight = 44;
}  // namespace

std::shared_ptr<TVXBrowserView> TVXBrowserView::create(const std::shared_ptr<tvx::View>& webView) {
  TVX_CHECK_MAIN_THREAD();
  auto view = tvx::adoptMainThreadObject(new TVXBrowserView());
  view->setUp(webView);
  return view;
}

void TVXBrowserView::setUp(const std::shared_ptr<tvx::View>& webView) {
  headerView_ = TVXBrowserHeaderView::create();
  footerView_ = TVXBrowserFooterView::create();
  std::vector<std::shared_ptr<tvx::View>> stack{headerView_};
  // Without a web view the header and footer are still pinned to their edges, with the space
  // between them left free.
  if (webView) stack.push_back(webView);
  stack.push_back(footerView_);
  for (const auto& item : stack) {
    item->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(item);
    tvx::LayoutConstraint::activateConstraints({
        item->leadingAnchor().constraintEqualToAnchor(leadingAnchor()),
        item->trailingAnchor().constraintEqualToAnchor(trailingAnchor()),
    });
  }
  headerHeight_ = headerView_->heightAnchor().constraintEqualToConstant(kBarHeight);
  footerHeight_ = footerView_->heightAnchor().constraintEqualToConstant(kBarHeight);
  std::vector<std::shared_ptr<tvx::LayoutConstraint>> vertical{
      headerView_->topAnchor().constraintEqualToAnchor(topAnchor()),
      footerView_->bottomAnchor().constraintEqualToAnchor(bottomAnchor()),
      headerHeight_,
      footerHeight_,
  };
  if (webView) {
    vertical.push_back(webView->topAnchor().constraintEqualToAnchor(headerView_->bottomAnchor()));
    vertical.push_back(webView->bottomAnchor().constraintEqualToAnchor(footerView_->topAnchor()));
  }
  tvx::LayoutConstraint::activateConstraints(vertical);
}

// Each height is worked out from the base, not from its last value, so repeated calls don't add
// up: a top inset of 47 gives a header of 44 + 47 = 91.
void TVXBrowserView::safeAreaInsetsDidChange() {
  const tvx::EdgeInsets insets = safeAreaInsets();
  headerHeight_->setConstant(kBarHeight + insets.top);
  footerHeight_->setConstant(kBarHeight + insets.bottom);
  setNeedsLayout();
}
