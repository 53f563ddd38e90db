// A rendered banner: the container view that a banner view shows, the creative's video state
// and the size flags of its configuration. Made on the main queue; the fields are read-only. The
// view and the video controller are always released on the main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/TVXAdContent.h"
#include "platform/uikit/View.h"

class TVXBannerAd : public TVXAdContent {
 public:
  // An HTML banner. The video controller may be nil.
  TVXBannerAd(TVXEventContextRef context, tvx::ViewRef adView, tvx::ObjectRef videoController, bool isFluid,
              bool isCollapsible);
  // A mediated banner: no video controller, neither fluid nor collapsible.
  TVXBannerAd(TVXEventContextRef context, tvx::ViewRef adView, std::shared_ptr<TVXRootViewControllerProvider> provider);
  // Hands the view and then the video controller to the main thread, where they are released
  // in the step that releases the monitors, before them.
  ~TVXBannerAd() override;

  int64_t adFormat() const override { return 0; }
  const tvx::ViewRef& adView() const { return adView_; }
  const tvx::ObjectRef& videoController() const { return videoController_; }
  bool isFluid() const { return isFluid_; }
  bool isCollapsible() const { return isCollapsible_; }

 private:
  tvx::ViewRef adView_;
  tvx::ObjectRef videoController_;
  const bool isFluid_ = false;
  const bool isCollapsible_ = false;
};
using TVXBannerAdRef = std::shared_ptr<TVXBannerAd>;
