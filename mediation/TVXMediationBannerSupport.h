// What the mediated banner renderers share: the SDK banner ad built around a network's view
// (a fluid container of the configuration's container size holding a sized view of the network's
// view, with its intermission monitor) and the errors of the mediated renderers. Main thread.
#pragma once

#include <memory>

#include "core/TVXEventContext.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"

class TVXBannerAd;
class TVXFluidContainerAdView;
class TVXSizedAdView;

struct TVXMediatedBannerAdParts {
  std::shared_ptr<TVXBannerAd> ad;
  std::shared_ptr<TVXFluidContainerAdView> container;
  std::shared_ptr<TVXSizedAdView> sizedView;
};

// The banner ad of the network's view under a new "ad" context of the request's context; its
// root view controller provider starts from the app's controller.
TVXMediatedBannerAdParts TVXMakeMediatedBannerAd(const tvx::Value& adConfiguration, const tvx::ViewRef& view,
                                                 const TVXEventContextRef& requestContext,
                                                 const tvx::ViewControllerRef& rootViewController);
