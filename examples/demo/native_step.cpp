/*
 * Loads one native ad from the local server, prints it and shows it in a view, with delegate calls
 * moving the step forward. The received ad is bound to a view at once, and the recorded
 * impression, a load failure or the time-out then ends the step. One shared state object owns the
 * endpoint, window, loader, view and printer for as long as the step runs. Ending it queues a
 * clean-up that empties this state before the caller's callback runs.
 */
#include "native_step.h"

#include <cstdio>
#include <memory>
#include <string>

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "platform/foundation/Dispatch.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "testing/KeyWindow.h"
#include "testing/adserver/AdEndpoint.h"
#include "testing/adserver/NativeAdUnit.h"

namespace {

constexpr double kNativeTimeout = 10;  // seconds, load to impression

std::string text(const std::optional<std::string>& value) { return value.value_or("(none)"); }

void printAssets(const std::shared_ptr<TVXNativeAd>& ad) {
  // The temporary string made by text() lives until the whole printf statement ends, so its
  // c_str() pointer stays valid for the call.
  std::printf("Native: headline %s\n", text(ad->headline()).c_str());
  std::printf("Native: body %s\n", text(ad->body()).c_str());
  std::printf("Native: call to action %s\n", text(ad->callToAction()).c_str());
  std::printf("Native: advertiser %s, store %s, price %s\n", text(ad->advertiser()).c_str(), text(ad->store()).c_str(),
              text(ad->price()).c_str());
  if (auto rating = ad->starRating()) std::printf("Native: star rating %s\n", rating->stringValue().c_str());
  if (auto icon = ad->icon()) {
    std::printf("Native: icon %s\n", icon->imageURL() ? icon->imageURL()->absoluteString().c_str() : "(no URL)");
  }
  if (auto images = ad->images()) {
    for (const auto& image : *images) {
      // An entry may be null or have no loaded picture; both cases print "not loaded" instead of
      // being dereferenced.
      tvx::ImageRef picture = image ? image->image() : nullptr;
      std::printf("Native: image %s (%s)\n", image && image->imageURL() ? image->imageURL()->absoluteString().c_str() : "(no URL)",
                  picture ? (std::to_string(picture->pixelWidth()) + " x " + std::to_string(picture->pixelHeight()) + " px").c_str()
                          : "not loaded");
    }
  }
  if (auto reasons = ad->muteThisAdReasons()) {
    for (const auto& reason : *reasons) std::printf("Native: mute reason \"%s\"\n", reason->reasonDescription().c_str());
  }
  std::printf("Native: media content %s video, aspect ratio %.2f\n", ad->mediaContent()->hasVideoContent() ? "with" : "without",
              ad->mediaContent()->aspectRatio());
}

// Prints the loader's and the ad's calls; the impression or a failure ends the step.
struct NativePrinter : TVXNativeAdLoaderDelegate, TVXNativeAdDelegate {
  bool respondsToSelector(std::string_view selector) const override {
    // Accepts one exact name plus every selector that begins with "nativeAd", such as
    // "nativeAdDidRecordClick:". A new delegate method with another prefix has to be added here
    // too.
    return selector == "adLoaderDidFinishLoading:" || selector.rfind("nativeAd", 0) == 0;
  }
  void adLoaderDidReceiveNativeAd(const std::shared_ptr<TVXAdLoader>&, const std::shared_ptr<TVXNativeAd>& ad) override {
    std::printf("Native: adLoader:didReceiveNativeAd:\n");
    printAssets(ad);
    // Keeps a reference to the ad until the printer itself is released.
    received = ad;
    if (onReceived) onReceived(ad);
  }
  void adLoaderDidFailToReceiveAdWithError(const std::shared_ptr<TVXAdLoader>&, const tvx::ErrorRef& error) override {
    std::printf("Native: adLoader:didFailToReceiveAdWithError: %s\n", error ? error->localizedDescription().c_str() : "");
    finished();
  }
  void adLoaderDidFinishLoading(const std::shared_ptr<TVXAdLoader>&) override { std::printf("Native: adLoaderDidFinishLoading:\n"); }
  void nativeAdDidRecordImpression(const std::shared_ptr<TVXNativeAd>&) override {
    std::printf("Native: nativeAdDidRecordImpression:\n");
    finished();
  }
  void nativeAdDidRecordClick(const std::shared_ptr<TVXNativeAd>&) override { std::printf("Native: nativeAdDidRecordClick:\n"); }
  // Shared end for failure, impression and time-out. The callback is moved into a local before it
  // is called, and the time-out looks at the same member to see whether the step has already
  // ended.
  void finished() {
    if (auto next = std::move(onFinished)) next();
  }
  std::shared_ptr<TVXNativeAd> received;
  std::function<void(const std::shared_ptr<TVXNativeAd>&)> onReceived;
  std::function<void()> onFinished;
};

// Owns everything the step needs while calls are pending. Assigning an empty Step drops all of
// these references together.
struct Step {
  std::unique_ptr<tvx::adserver::AdEndpoint> endpoint;
  tvx::WindowRef window;
  tvx::ViewControllerRef root;
  std::shared_ptr<TVXAdLoader> loader;
  std::shared_ptr<TVXNativeAdView> adView;
  std::shared_ptr<NativePrinter> printer;
};

// The single state object, created on first use. Callbacks fetch it through this function instead
// of capturing pointers to its members, so after a reset they see empty members. Two runs must not
// overlap, since they would share it.
Step& step() {
  static Step s;
  return s;
}

}  // namespace

void runNativeStep(tvx::adserver::LocalAdServer& server, std::function<void()> done) {
  Step& s = step();
  auto keyWindow = tvx::testing::makeKeyWindow();
  s.window = keyWindow.window;
  s.root = keyWindow.root;

  tvx::adserver::serveNativeAdImages(server);
  s.endpoint = std::make_unique<tvx::adserver::AdEndpoint>(server);
  // The answer has to be queued before loadRequest() below, because the request is served from it.
  s.endpoint->enqueueResponse(tvx::adserver::Response::json(
      tvx::adserver::AdEndpoint::responseJSON("{}", tvx::adserver::nativeAdConfigurationsJSON(server))));

  s.printer = std::make_shared<NativePrinter>();
  // Runs from inside the loader's delegate call, after the assets were printed. Delegate and root
  // controller are set before the ad is bound to its view, so that calls caused by the binding
  // already find their receiver.
  s.printer->onReceived = [](const std::shared_ptr<TVXNativeAd>& ad) {
    Step& s = step();
    ad->setDelegate(s.printer);
    ad->setRootViewController(s.root);
    // The app's layout: a headline label and a media view inside the native ad view.
    s.adView = TVXNativeAdView::create(tvx::Rect{{0, 200}, {390, 300}});
    auto headline = tvx::View::create(tvx::Rect{{10, 10}, {370, 30}});
    auto media = TVXMediaView::create(tvx::Rect{{10, 50}, {370, 200}});
    s.adView->addSubview(headline);
    s.adView->addSubview(media);
    // Adding a subview only places it; these two calls tell the ad view which subview plays which
    // role.
    s.adView->setHeadlineView(headline);
    s.adView->setMediaView(media);
    s.root->view()->addSubview(s.adView);
    s.adView->setNativeAd(ad);
    std::printf("Native: shown in a native ad view\n");
  };
  s.printer->onFinished = [done] {
    // The clean-up is queued because finished() is usually called from a delegate method. Emptying
    // the step right there would release the printer and the loader while their own calls are
    // still running.
    tvx::DispatchQueue::main()->async([done] {
      Step& s = step();
      if (s.adView) s.adView->removeFromSuperview();
      s = Step{};
      if (done) done();
    });
  };
  tvx::DispatchQueue::main()->afterSeconds(kNativeTimeout, [] {
    // The timer isn't cancelled when the step ends, so it first checks for a printer that still
    // has its callback; after the reset there is no printer.
    if (!step().printer || !step().printer->onFinished) return;
    std::printf("Native: no impression in %.0f s\n", kNativeTimeout);
    step().printer->finished();
  });

  s.loader = TVXAdLoader::create(tvx::adserver::kNativeAdUnit, s.root, {TVXAdLoaderAdTypeNative});
  s.loader->setDelegate(s.printer);
  std::printf("Native: loading from %s\n", server.urlFor(tvx::adserver::AdEndpoint::kPath).c_str());
  s.loader->loadRequest(TVXRequest::request());
}
