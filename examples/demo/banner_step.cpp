#include "banner_step.h"

#include <cstdio>
#include <memory>
#include <string>

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "platform/foundation/Dispatch.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "testing/KeyWindow.h"
#include "testing/adserver/AdEndpoint.h"

namespace {

constexpr double kBannerTimeout = 10;  // seconds, load to impression

std::string configurationJSON(const tvx::adserver::LocalAdServer& server) {
  tvx::Dictionary configuration{
      {"renderers", tvx::Value::array({"FirstPartyRendererBanner"})},
      {"render_timeout_ms", 10000},
      {"ad_source_name", "Demo banner"},
      {"impression_type", 1},
      {"ad_sizes", tvx::Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})},
      {"container_sizes", tvx::Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})},
      {"ad", tvx::Dictionary{{"ad_html", R"(<div style="height: 50px; background: #34a853; color: #fff;">Demo banner</div>)"},
                             {"ad_base_url", server.urlFor("/creatives/")}}}};
  return tvx::writeJSON(tvx::Value::array({tvx::Value(configuration)})).value_or("[]");
}

std::string text(const std::optional<std::string>& value) { return value.value_or("(none)"); }

// Prints the banner's delegate calls; the impression or a failure ends the step.
struct BannerPrinter : TVXBannerViewDelegate, TVXAdSizeDelegate {
  // Answers for every banner method it implements below.
  bool respondsToSelector(std::string_view selector) const override { return selector.rfind("bannerView", 0) == 0; }
  void bannerViewDidReceiveAd(const std::shared_ptr<TVXBannerView>& banner) override {
    tvx::Size size = banner->frame().size;
    std::printf("Banner: bannerViewDidReceiveAd (%.0f x %.0f)\n", size.width, size.height);
    auto info = banner->responseInfo();
    if (!info) return;
    std::printf("Banner: response identifier %s\n", text(info->responseIdentifier()).c_str());
    if (auto loaded = info->loadedAdNetworkResponseInfo()) {
      std::printf("Banner: ad source %s, adapter %s, latency %.3f s\n", text(loaded->adSourceName()).c_str(),
                  text(loaded->adNetworkClassName()).c_str(), loaded->latency());
    }
    std::printf("Banner: response info %s\n", info->description().c_str());
  }
  void bannerViewDidFailToReceiveAdWithError(const std::shared_ptr<TVXBannerView>&, const tvx::ErrorRef& error) override {
    std::printf("Banner: bannerViewDidFailToReceiveAdWithError: %s\n", error ? error->localizedDescription().c_str() : "");
    finished();
  }
  void bannerViewDidRecordImpression(const std::shared_ptr<TVXBannerView>&) override {
    std::printf("Banner: bannerViewDidRecordImpression\n");
    finished();
  }
  void bannerViewDidRecordClick(const std::shared_ptr<TVXBannerView>&) override { std::printf("Banner: bannerViewDidRecordClick\n"); }
  void bannerViewWillPresentScreen(const std::shared_ptr<TVXBannerView>&) override {
    std::printf("Banner: bannerViewWillPresentScreen\n");
  }
  void bannerViewWillDismissScreen(const std::shared_ptr<TVXBannerView>&) override {
    std::printf("Banner: bannerViewWillDismissScreen\n");
  }
  void bannerViewDidDismissScreen(const std::shared_ptr<TVXBannerView>&) override { std::printf("Banner: bannerViewDidDismissScreen\n"); }
  void adViewWillChangeAdSizeTo(const std::shared_ptr<TVXBannerView>&, TVXAdSize size) override {
    std::printf("Banner: adViewWillChangeAdSizeTo %s\n", NSStringFromTVXAdSize(size).c_str());
  }
  void finished() {
    if (auto next = std::move(onFinished)) next();
  }
  std::function<void()> onFinished;
};

struct Step {
  std::unique_ptr<tvx::adserver::AdEndpoint> endpoint;
  tvx::WindowRef window;
  tvx::ViewControllerRef root;
  std::shared_ptr<TVXBannerView> banner;
  std::shared_ptr<BannerPrinter> printer;
};

Step& step() {
  static Step s;
  return s;
}

}  // namespace

void runBannerStep(tvx::adserver::LocalAdServer& server, std::function<void()> done) {
  Step& s = step();
  auto keyWindow = tvx::testing::makeKeyWindow();
  s.window = keyWindow.window;
  s.root = keyWindow.root;

  s.endpoint = std::make_unique<tvx::adserver::AdEndpoint>(server);
  s.endpoint->enqueueResponse(tvx::adserver::Response::json(tvx::adserver::AdEndpoint::responseJSON("{}", configurationJSON(server))));

  s.printer = std::make_shared<BannerPrinter>();
  s.printer->onFinished = [done] {
    // Ends after the call that finished it has returned; the endpoint goes before the server.
    tvx::DispatchQueue::main()->async([done] {
      Step& s = step();
      if (s.banner) s.banner->removeFromSuperview();
      s = Step{};
      if (done) done();
    });
  };
  tvx::DispatchQueue::main()->afterSeconds(kBannerTimeout, [] {
    if (!step().printer || !step().printer->onFinished) return;
    std::printf("Banner: no impression in %.0f s\n", kBannerTimeout);
    step().printer->finished();
  });

  s.banner = TVXBannerView::create(TVXAdSizeBanner, tvx::Point{0, 100});
  s.banner->setAdUnitID(std::string("/6499/example/banner"));
  s.banner->setRootViewController(s.root);
  s.banner->setDelegate(s.printer);
  s.banner->setAdSizeDelegate(s.printer);
  s.root->view()->addSubview(s.banner);
  std::printf("Banner: loading from %s\n", server.urlFor(tvx::adserver::AdEndpoint::kPath).c_str());
  s.banner->loadRequest(TVXRequest::request());
}
