/*
 * Gives app open ads their public load and present calls on top of the shared full-screen format.
 * Both loaders pass the app open format and a handler wrapped for this type to the shared loading
 * functions.
 */
#include "TavrixMobileAds/TVXAppOpenAd.h"

#include "formats/TVXFullScreenFormat.h"

TVXAppOpenAd::TVXAppOpenAd(std::shared_ptr<TVXFullScreenAd> fullScreenAd)
    : tvx::FullScreenFormat("TVXAppOpenAd", std::move(fullScreenAd)) {}

std::shared_ptr<TVXAppOpenAd> TVXAppOpenAd::createWithFullScreenAd(std::shared_ptr<TVXFullScreenAd> fullScreenAd) {
  auto ad = std::make_shared<TVXAppOpenAd>(std::move(fullScreenAd));
  // Attached once a shared_ptr owns the ad, a step the constructor alone does not do.
  ad->attachForwarder(false);
  return ad;
}

void TVXAppOpenAd::loadWithAdUnitID(const std::string& adUnitID, const std::shared_ptr<TVXRequest>& request,
                                    LoadCompletionHandler completionHandler) {
  tvx::loadFullScreenFormat(tvx::kAppOpenFormat, adUnitID, request,
                            tvx::wrappingHandler<TVXAppOpenAd>(std::move(completionHandler)));
}

void TVXAppOpenAd::loadWithAdResponseString(const std::string& adResponseString, LoadCompletionHandler completionHandler) {
  tvx::loadFullScreenFormatWithAdResponseString(tvx::kAppOpenFormat, adResponseString,
                                                tvx::wrappingHandler<TVXAppOpenAd>(std::move(completionHandler)));
}

void TVXAppOpenAd::presentFromRootViewController(const tvx::ViewControllerRef& rootViewController) {
  // No reward handler, as this call has none to pass on.
  presentWithRewardHandler(rootViewController, nullptr);
}
