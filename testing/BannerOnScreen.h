// A standard banner view at the top of the key window's root view, with the app's ad unit, root
// view controller and delegate, laid out and not yet loaded. Test thread only.
#pragma once

#include <memory>
#include <string>

#include "TavrixMobileAds/TVXBannerView.h"
#include "testing/KeyWindow.h"

namespace tvx::testing {

inline std::shared_ptr<TVXBannerView> placeBanner(const KeyWindow& keyWindow, const std::string& adUnitID,
                                                  const std::shared_ptr<TVXBannerViewDelegate>& delegate) {
  auto banner = TVXBannerView::create(TVXAdSizeBanner, {0, 100});
  banner->setAdUnitID(adUnitID);
  banner->setRootViewController(keyWindow.root);
  banner->setDelegate(delegate);
  keyWindow.root->view()->addSubview(banner);
  keyWindow.window->layoutIfNeeded();
  return banner;
}

}  // namespace tvx::testing
