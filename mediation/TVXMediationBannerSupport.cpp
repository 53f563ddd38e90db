/*
 * Builds the views and the ad object of a mediated banner: the adapter's view sits in a sized
 * view, which sits in a container, and the ad is given the container.
 */
#include "mediation/TVXMediationBannerSupport.h"

#include "core/TVXAdConfigurationHelpers.h"
#include "formats/TVXBannerAd.h"
#include "formats/TVXFluidContainerAdView.h"
#include "formats/TVXIntermission.h"
#include "formats/TVXSizedAdView.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "platform/foundation/ThreadChecks.h"

TVXMediatedBannerAdParts TVXMakeMediatedBannerAd(const tvx::Value& adConfiguration, const tvx::ViewRef& view,
                                                 const TVXEventContextRef& requestContext,
                                                 const tvx::ViewControllerRef& rootViewController) {
  TVX_CHECK_MAIN_THREAD();
  TVXMediatedBannerAdParts parts;
  TVXAdSize size = TVXContainerSizeForAdConfigurationWithMediatedView(adConfiguration, view);
  TVXEventContextRef context = TVXEventContext::createWithParent(requestContext, std::string("ad"));
  parts.container = TVXFluidContainerAdView::create(tvx::Rect(0, 0, size.size.width, size.size.height), context);
  auto provider = std::make_shared<TVXRootViewControllerProvider>();
  // A null controller is not passed on; the provider then stays as it was made.
  if (rootViewController) provider->updateViewController(rootViewController);
  parts.ad = std::make_shared<TVXBannerAd>(context, parts.container, provider);
  parts.ad->addMonitor(TVXIntermission::createWithAd(parts.ad));
  parts.sizedView = TVXSizedAdView::create(view, size.size, context, parts.ad);
  // The order is forced: the ad needs the container and the sized view needs the ad, so the
  // container can be filled only at the end.
  parts.container->setView(parts.sizedView);
  return parts;
}
