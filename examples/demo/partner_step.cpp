/*
 * Shows a mediated partner banner and plays the user's part on it. The queued server answer names
 * the partner adapter, and the loaded banner holds the partner's own view somewhere below it. The
 * delegate calls drive the sequence: the impression triggers a tap, the opening landing screen is
 * closed after a short delay, and its dismissal ends the step. A load failure or the time-out ends
 * it early. All paths meet in one queued clean-up that empties the shared state and then calls the
 * caller's callback.
 */
#include "partner_step.h"

#include <cstdio>
#include <memory>
#include <string>

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "platform/foundation/Dispatch.h"
#include "platform/partner_sdk/PartnerSDK.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "testing/KeyWindow.h"
#include "testing/adserver/AdEndpoint.h"

namespace {

constexpr double kPartnerTimeout = 10;  // seconds, load to the closed landing screen
// Used both in the served configuration and for the class lookup, so the two always name the same
// adapter.
constexpr char kAdapter[] = "ZNTTVXMediationAdapter";

// Builds an array holding a single configuration. The "parameter" member is a string that itself
// contains JSON, so its quotes are escaped once more in the output. If writing fails, the result
// is "[]", an array with no configuration.
std::string configurationJSON() {
  tvx::Dictionary configuration{
      {"renderers", tvx::Value::array({"RtbRendererBanner"})},
      {"render_timeout_ms", 10000},
      {"ad_source_name", "Partner network"},
      {"impression_type", 1},
      {"adapters", tvx::Value::array({kAdapter})},
      {"data", tvx::Dictionary{{"parameter", R"({"placement_id": "demo-placement", "endpoint_id": "demo-endpoint"})"}}},
      {"ad_sizes", tvx::Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})},
      {"container_sizes", tvx::Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})}};
  return tvx::writeJSON(tvx::Value::array({tvx::Value(configuration)})).value_or("[]");
}

// Depth-first search that tests the view itself before its subviews and returns the first match,
// or null if there is none. The view passed in must not be null, because its subviews are read.
std::shared_ptr<tvx::znt::AdView> partnerView(const std::shared_ptr<tvx::View>& view) {
  if (auto partner = std::dynamic_pointer_cast<tvx::znt::AdView>(view)) return partner;
  for (const auto& subview : view->subviews()) {
    if (auto found = partnerView(subview)) return found;
  }
  return nullptr;
}

struct PartnerPrinter : TVXBannerViewDelegate {
  bool respondsToSelector(std::string_view selector) const override { return selector.rfind("bannerView", 0) == 0; }
  void bannerViewDidReceiveAd(const std::shared_ptr<TVXBannerView>& banner) override {
    std::printf("Partner banner: bannerViewDidReceiveAd\n");
    if (auto info = banner->responseInfo()) {
      // Both levels of the response info may be missing; the adapter line is then left out.
      if (auto loaded = info->loadedAdNetworkResponseInfo()) {
        std::printf("Partner banner: adapter %s\n", loaded->adNetworkClassName().value_or("(none)").c_str());
      }
    }
    if (auto partner = partnerView(banner)) {
      std::printf("Partner banner: placement %s, endpoint %s\n", partner->placementID().value_or("(none)").c_str(),
                  partner->endpointID().value_or("(none)").c_str());
    }
  }
  void bannerViewDidFailToReceiveAdWithError(const std::shared_ptr<TVXBannerView>&, const tvx::ErrorRef& error) override {
    std::printf("Partner banner: bannerViewDidFailToReceiveAdWithError: %s\n", error ? error->localizedDescription().c_str() : "");
    finished();
  }
  void bannerViewDidRecordImpression(const std::shared_ptr<TVXBannerView>& banner) override {
    std::printf("Partner banner: bannerViewDidRecordImpression\n");
    // The user taps the partner's banner, which opens its landing screen.
    if (auto partner = partnerView(banner)) partner->tapAd();
  }
  void bannerViewDidRecordClick(const std::shared_ptr<TVXBannerView>&) override {
    std::printf("Partner banner: bannerViewDidRecordClick\n");
  }
  void bannerViewWillPresentScreen(const std::shared_ptr<TVXBannerView>& banner) override {
    std::printf("Partner banner: bannerViewWillPresentScreen\n");
    // The weak reference keeps the pending block from holding the banner; if it is released within
    // the 0.3 s, the block does nothing.
    std::weak_ptr<TVXBannerView> weak = banner;
    tvx::DispatchQueue::main()->afterSeconds(0.3, [weak] {
      auto banner = weak.lock();
      // The banner is tested first because partnerView() needs a non-null view.
      if (auto partner = banner ? partnerView(banner) : nullptr) partner->closeModal();
    });
  }
  void bannerViewWillDismissScreen(const std::shared_ptr<TVXBannerView>&) override {
    std::printf("Partner banner: bannerViewWillDismissScreen\n");
  }
  void bannerViewDidDismissScreen(const std::shared_ptr<TVXBannerView>&) override {
    std::printf("Partner banner: bannerViewDidDismissScreen\n");
    // The normal end of the step; a failed load takes the same route through finished().
    finished();
  }
  // Moves the callback out before calling it; the time-out checks this member to learn whether the
  // step is still open.
  void finished() {
    if (auto next = std::move(onFinished)) next();
  }
  std::function<void()> onFinished;
};

// Keeps the window, banner, endpoint and printer referenced between asynchronous calls, until the
// clean-up replaces it with an empty Step.
struct Step {
  std::unique_ptr<tvx::adserver::AdEndpoint> endpoint;
  tvx::WindowRef window;
  tvx::ViewControllerRef root;
  std::shared_ptr<TVXBannerView> banner;
  std::shared_ptr<PartnerPrinter> printer;
};

Step& step() {
  static Step s;
  return s;
}

}  // namespace

void runPartnerStep(tvx::adserver::LocalAdServer& server, std::function<void()> done) {
  Step& s = step();
  auto keyWindow = tvx::testing::makeKeyWindow();
  s.window = keyWindow.window;
  s.root = keyWindow.root;
  // The lookup may find no class, or one that isn't a mediation adapter class. The cast then gives
  // null and only this printout is skipped; the load goes on.
  if (auto adapter = std::dynamic_pointer_cast<TVXMediationAdapterClass>(TVXAdapterClassForName(kAdapter))) {
    std::printf("Partner adapter: %s %s, partner SDK %s\n", kAdapter, TVXGetStringFromVersionNumber(adapter->adapterVersion()).c_str(),
                TVXGetStringFromVersionNumber(adapter->adSDKVersion()).c_str());
  }

  s.endpoint = std::make_unique<tvx::adserver::AdEndpoint>(server);
  s.endpoint->enqueueResponse(tvx::adserver::Response::json(tvx::adserver::AdEndpoint::responseJSON("{}", configurationJSON())));

  s.printer = std::make_shared<PartnerPrinter>();
  s.printer->onFinished = [done] {
    // Deferred to a later turn of the main queue, since finished() can run inside one of the
    // banner's delegate calls, where releasing banner and printer would pull them away from their
    // callers. The callback is captured by copy, so it survives the reset.
    tvx::DispatchQueue::main()->async([done] {
      Step& s = step();
      if (s.banner) s.banner->removeFromSuperview();
      s = Step{};
      if (done) done();
    });
  };
  tvx::DispatchQueue::main()->afterSeconds(kPartnerTimeout, [] {
    // Fires even after a normal end, when the emptied step has no printer. The 10 s cover the
    // load, the tap and the closing together.
    if (!step().printer || !step().printer->onFinished) return;
    std::printf("Partner banner: not done in %.0f s\n", kPartnerTimeout);
    step().printer->finished();
  });

  s.banner = TVXBannerView::create(TVXAdSizeBanner, tvx::Point{0, 200});
  s.banner->setAdUnitID(std::string("/6499/example/partner-banner"));
  s.banner->setRootViewController(s.root);
  s.banner->setDelegate(s.printer);
  // The banner gets its ad unit, root controller, delegate and place in the window before the load
  // starts, so every later call finds them set.
  s.root->view()->addSubview(s.banner);
  std::printf("Partner banner: loading\n");
  s.banner->loadRequest(TVXRequest::request());
}
