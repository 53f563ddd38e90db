/*
 * Runs the partner banner check from load to verdict. showPartnerBanner wires a banner to a
 * PartnerBannerPrinter and starts the request; the printer's callbacks then drive the rest. A
 * received ad has its adapter and partner view checked, with failures gathered in `missing`, but
 * the step stays open until the impression is recorded. A failed load ends it at once. Both ends
 * go through finish, whose callback takes the banner off the screen and then reports to the
 * caller.
 */
#include "partner_step.h"

#include <cstdio>

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "TavrixMobileAds/ZNTTVXExtras.h"
#include "TavrixMobileAds/ZNTTavrixMobileAdsAdapter.h"
#include "platform/partner_sdk/PartnerSDK.h"

namespace {

constexpr char kPartnerBannerAdUnit[] = "/6499/example/partner-banner";  // served for the partner adapter
constexpr char kPartnerAdapter[] = "ZNTTVXMediationAdapter";

// Searches depth first, testing the view itself before its subviews, so it does not matter how
// deep the partner view sits inside the banner. `view` must not be null.
std::shared_ptr<tvx::znt::AdView> partnerView(const std::shared_ptr<tvx::View>& view) {
  if (auto partner = std::dynamic_pointer_cast<tvx::znt::AdView>(view)) return partner;
  for (const auto& subview : view->subviews()) {
    if (auto found = partnerView(subview)) return found;
  }
  return nullptr;
}

struct PartnerBannerPrinter : TVXBannerViewDelegate {
  // Names the three callbacks this delegate implements; a new override needs its selector added
  // here to be reported as implemented.
  bool respondsToSelector(std::string_view selector) const override {
    return selector == "bannerViewDidReceiveAd:" || selector == "bannerViewDidFailToReceiveAdWithError:" ||
           selector == "bannerViewDidRecordImpression:";
  }
  void bannerViewDidReceiveAd(const std::shared_ptr<TVXBannerView>& banner) override {
    std::printf("Partner banner: bannerViewDidReceiveAd\n");
    auto info = banner->responseInfo();
    auto loaded = info ? info->loadedAdNetworkResponseInfo() : nullptr;
    // No response info, no loaded network and no class name all end as an empty name, which the
    // comparison below counts as a failed check.
    std::string adapter = loaded ? loaded->adNetworkClassName().value_or("") : "";
    std::printf("Partner banner: adapter %s\n", adapter.c_str());
    if (adapter != kPartnerAdapter) missing.push_back("partner banner through the partner adapter");
    auto partner = partnerView(banner);
    if (!partner) {
      missing.push_back("partner banner view");
      return;
    }
    std::printf("Partner banner: placement %s, endpoint %s\n", partner->placementID().value_or("(none)").c_str(),
                partner->endpointID().value_or("(none)").c_str());
    // An absent ID differs from the expected text, so it fails the check just as a wrong one does.
    if (partner->placementID() != "host-partner-placement" || partner->endpointID() != "host-partner-endpoint") {
      missing.push_back("partner banner IDs");
    }
  }
  void bannerViewDidFailToReceiveAdWithError(const std::shared_ptr<TVXBannerView>&, const tvx::ErrorRef& error) override {
    std::printf("Partner banner: bannerViewDidFailToReceiveAdWithError: %s\n", error ? error->localizedDescription().c_str() : "");
    missing.push_back("partner banner load");
    finish();
  }
  void bannerViewDidRecordImpression(const std::shared_ptr<TVXBannerView>&) override {
    std::printf("Partner banner: bannerViewDidRecordImpression\n");
    finish();
  }
  void finish() {
    if (auto next = std::move(done)) next(missing);
  }
  std::vector<std::string> missing;
  std::function<void(const std::vector<std::string>&)> done;
};

// Keep the banner and its delegate alive after showPartnerBanner returns, while the load is still
// running.
std::shared_ptr<TVXBannerView> partnerBanner;
std::shared_ptr<PartnerBannerPrinter> partnerPrinter;

}  // namespace

void showPartnerBanner(const std::shared_ptr<tvx::ViewController>& root,
                       std::function<void(const std::vector<std::string>& missing)> done) {
  std::printf("Partner adapter: version %.1f, partner SDK %s\n", ZNTTavrixMobileAdsAdapterVersionNumber,
              tvx::znt::SDK::shared().version().c_str());
  partnerPrinter = std::make_shared<PartnerBannerPrinter>();
  partnerPrinter->done = [done](const std::vector<std::string>& missing) {
    if (partnerBanner) partnerBanner->removeFromSuperview();
    done(missing);
  };
  partnerBanner = TVXBannerView::create(TVXAdSizeBanner, tvx::Point{0, 600});
  partnerBanner->setAdUnitID(std::string(kPartnerBannerAdUnit));
  partnerBanner->setRootViewController(root);
  partnerBanner->setDelegate(partnerPrinter);
  root->view()->addSubview(partnerBanner);
  // The app's extras for the partner adapter travel with the request.
  auto request = TVXRequest::request();
  request->registerAdNetworkExtras(std::make_shared<ZNTTVXExtras>(tvx::znt::NativeParameters::create({{"layout", "host"}})));
  std::printf("Partner banner: loading\n");
  partnerBanner->loadRequest(request);
}
