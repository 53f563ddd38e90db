/*
 * Adds two behaviours to the base banner view: a manual impression posted through the main queue,
 * and a filter over the ad options. Creation frames the view and leaves the remaining set-up to
 * setUpCreated.
 */
#include "formats/TVPInternalBannerView.h"

#include "TavrixMobileAds/TVPBannerView.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXNotificationCenter.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "platform/foundation/Console.h"
#include "platform/uikit/MainThreadObject.h"

std::shared_ptr<TVPInternalBannerView> TVPInternalBannerView::create(TVXAdSize adSize, tvx::Point origin,
                                                                     std::weak_ptr<TVXInternalBannerViewDelegate> delegate) {
  tvx::Size size = CGSizeFromTVXAdSize(adSize);
  // The frame already has the final size, but the ad size itself arrives through setUpCreated.
  auto view = tvx::adoptMainThreadObject(
      new TVPInternalBannerView(tvx::Rect(origin.x, origin.y, size.width, size.height), TVXAdSizeInvalid));
  setUpCreated(view, std::move(delegate), adSize);
  return view;
}

void TVPInternalBannerView::recordImpression() {
  std::weak_ptr<TVXInternalBannerView> weak = self();
  TVXDispatchAsyncSafeMainQueue([weak] {
    // The ad is read when the block runs, so a view or ad gone by then posts nothing.
    auto self = weak.lock();
    if (self && self->bannerAd()) TVXPostNotification(TVXNotificationAdManualImpressionDid, self->bannerAd());
  });
}

void TVPInternalBannerView::setAdOptions(const TVXAdLoaderOptionsArray& options) {
  TVXAdLoaderOptionsArray kept;
  for (const auto& option : options) {
    if (std::dynamic_pointer_cast<TVPBannerViewOptions>(option)) {
      tvx::consoleLog(
          "<Tavrix> The TVPBannerViewOptions are not supported for TVPBannerView. Please use TVPBannerView properties directly.");
      continue;
    }
    kept.push_back(option);
  }
  // An empty list passed in also stops here and clears nothing.
  if (!kept.empty()) TVXInternalBannerView::setAdOptions(kept);
}
