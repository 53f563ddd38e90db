// The in-app browser's layout: the header, the web view and the footer stacked from top to
// bottom, filling the view; the header and footer grow by the safe-area insets at their edge.
// Main thread only.
#pragma once

#include <memory>

#include "platform/uikit/LayoutConstraint.h"
#include "platform/uikit/View.h"
#include "web/TVXBrowserFooterView.h"
#include "web/TVXBrowserHeaderView.h"

class TVXBrowserView : public tvx::View {
 public:
  static std::shared_ptr<TVXBrowserView> create(const std::shared_ptr<tvx::View>& webView);

  const std::shared_ptr<TVXBrowserHeaderView>& headerView() const { return headerView_; }
  const std::shared_ptr<TVXBrowserFooterView>& footerView() const { return footerView_; }

  void safeAreaInsetsDidChange() override;

 private:
  TVXBrowserView() : tvx::View(tvx::Rect()) {}
  void setUp(const std::shared_ptr<tvx::View>& webView);

  std::shared_ptr<TVXBrowserHeaderView> headerView_;
  std::shared_ptr<TVXBrowserFooterView> footerView_;
  std::shared_ptr<tvx::LayoutConstraint> headerHeight_;
  std::shared_ptr<tvx::LayoutConstraint> footerHeight_;
};
