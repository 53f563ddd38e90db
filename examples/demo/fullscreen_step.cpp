#include "fullscreen_step.h"

#include <cstdio>
#include <memory>
#include <string>

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "mediated_adapter.h"
#include "platform/foundation/Dispatch.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "testing/KeyWindow.h"
#include "testing/adserver/AdEndpoint.h"

namespace {

constexpr double kAdTimeout = 10;  // seconds per ad, load to dismissal

// Once shown, the creative grants the reward (when asked to) and closes itself a moment later.
std::string creativeHTML(bool grantsReward) {
  return std::string(R"(<!DOCTYPE html><html><head><meta name="viewport" content="width=device-width, initial-scale=1"></head>)"
                     R"(<body style="margin: 0; background: #1a73e8;">Demo creative<script>)"
                     R"(var grantsReward = )") +
         (grantsReward ? "true" : "false") +
         R"(;
function send(url) { window.webkit.messageHandlers.tvxVMSGHandler.postMessage(url); }
var shown = false;
function ZEPH_ReceiveMessage(name) {
  if (name !== 'onshow' || shown) return;
  shown = true;
  if (grantsReward) setTimeout(function () { send('vmsg://tvx/reward?action=grant'); }, 200);
  setTimeout(function () { send('vmsg://tvx/close'); }, 400);
}
</script></body></html>)";
}

std::string configurationJSON(const tvx::adserver::LocalAdServer& server, const char* adType, bool rewarded) {
  tvx::Dictionary configuration{
      {"renderers", tvx::Value::array({"FirstPartyRendererInterstitial"})},
      {"render_timeout_ms", 10000},
      {"ad_type", adType},
      {"impression_type", 1},  // the impression at the first visible pixel
      {"ad", tvx::Dictionary{{"ad_html", creativeHTML(rewarded)}, {"ad_base_url", server.urlFor("/creatives/")}}}};
  if (rewarded) {
    configuration["rewards"] = tvx::Value::array({tvx::Value(tvx::Dictionary{{"rb_type", "coins"}, {"rb_amount", 10}})});
  }
  return tvx::writeJSON(tvx::Value::array({tvx::Value(configuration)})).value_or("[]");
}

// An interstitial that the demo's mediated network loads and shows.
std::string mediatedConfigurationJSON() {
  tvx::Dictionary configuration{{"renderers", tvx::Value::array({"RtbRendererInterstitial"})},
                                {"render_timeout_ms", 10000},
                                {"ad_type", "interstitial"},
                                {"impression_type", 1},
                                {"adapters", tvx::Value::array({kDemoMediatedAdapter})},
                                {"data", tvx::Dictionary{{"placement", "demo"}}}};
  return tvx::writeJSON(tvx::Value::array({tvx::Value(configuration)})).value_or("[]");
}

// Prints each full-screen event of one ad under its name.
struct EventPrinter : TVXFullScreenContentDelegate {
  explicit EventPrinter(std::string name) : name(std::move(name)) {}
  // Answers for every method it implements below (not the unsupported did-present one).
  bool respondsToSelector(std::string_view selector) const override { return selector != "adDidPresentFullScreenContent:"; }
  void adDidRecordImpression(const tvx::ObjectRef&) override { print("adDidRecordImpression"); }
  void adDidRecordClick(const tvx::ObjectRef&) override { print("adDidRecordClick"); }
  void adDidFailToPresentFullScreenContentWithError(const tvx::ObjectRef&, const tvx::ErrorRef& error) override {
    std::printf("%s: adDidFailToPresentFullScreenContentWithError: %s\n", name.c_str(), error->localizedDescription().c_str());
    finished();
  }
  void adWillPresentFullScreenContent(const tvx::ObjectRef&) override { print("adWillPresentFullScreenContent"); }
  void adWillDismissFullScreenContent(const tvx::ObjectRef&) override { print("adWillDismissFullScreenContent"); }
  void adDidDismissFullScreenContent(const tvx::ObjectRef&) override {
    print("adDidDismissFullScreenContent");
    finished();
  }
  void print(const char* event) const { std::printf("%s: %s\n", name.c_str(), event); }
  void finished() {
    if (auto next = std::move(onFinished)) next();
  }
  std::string name;
  std::function<void()> onFinished;
};

struct Step {
  std::unique_ptr<tvx::adserver::AdEndpoint> endpoint;
  tvx::WindowRef window;
  tvx::ViewControllerRef root;
  std::shared_ptr<tvx::FullScreenFormat> ad;  // the ad being shown
  std::shared_ptr<EventPrinter> delegate;
  std::function<void()> done;
  int generation = 0;  // which ad a timeout belongs to
};

Step& step() {
  static Step s;
  return s;
}

// Ends the current ad (once) and goes on with `next`, or reports that it did not finish in time.
void armAd(const char* name, std::function<void()> next) {
  int generation = ++step().generation;
  step().delegate = std::make_shared<EventPrinter>(name);
  step().delegate->onFinished = [generation, next] {
    if (step().generation != generation) return;
    ++step().generation;
    // Lets the dismissal finish before the next ad is presented.
    tvx::DispatchQueue::main()->async([next] {
      step().ad.reset();
      next();
    });
  };
  tvx::DispatchQueue::main()->afterSeconds(kAdTimeout, [generation, name] {
    if (step().generation != generation) return;
    std::printf("%s: not finished in %.0f s\n", name, kAdTimeout);
    step().delegate->finished();
  });
}

// Prints the load and canPresent results; true when the ad may be presented (it is then kept and
// reports to the printer), else the ad is ended.
bool present(const std::shared_ptr<tvx::FullScreenFormat>& ad, const tvx::ErrorRef& loadError, const char* name) {
  if (!ad) {
    std::printf("%s: load failed: %s\n", name, loadError ? loadError->localizedDescription().c_str() : "no ad");
    step().delegate->finished();
    return false;
  }
  tvx::ErrorRef error;
  bool canPresent = ad->canPresentFromRootViewController(step().root, &error);
  std::printf("%s: loaded; canPresent: %s%s%s\n", name, canPresent ? "yes" : "no", error ? ", " : "",
              error ? error->localizedDescription().c_str() : "");
  if (!canPresent) {
    step().delegate->finished();
    return false;
  }
  step().ad = ad;
  ad->setFullScreenContentDelegate(step().delegate);
  return true;
}

void showRewarded(std::function<void()> done) {
  armAd("Rewarded", done);
  TVXRewardedAd::loadWithAdUnitID("/6499/example/rewarded", TVXRequest::request(),
                                  [](const std::shared_ptr<TVXRewardedAd>& ad, const tvx::ErrorRef& error) {
                                    if (!present(ad, error, "Rewarded")) return;
                                    std::weak_ptr<TVXRewardedAd> weakAd = ad;
                                    ad->presentFromRootViewControllerUserDidEarnRewardHandler(step().root, [weakAd] {
                                      auto ad = weakAd.lock();
                                      auto reward = ad ? ad->adReward() : nullptr;
                                      if (!reward) return;
                                      std::printf("Rewarded: user earned %s %s\n", reward->amount().stringValue().c_str(),
                                                  reward->type().c_str());
                                    });
                                  });
}

void showMediatedInterstitial(std::function<void()> done) {
  armAd("Mediated interstitial", done);
  TVXInterstitialAd::loadWithAdUnitID("/6499/example/interstitial", TVXRequest::request(),
                                      [](const std::shared_ptr<TVXInterstitialAd>& ad, const tvx::ErrorRef& error) {
                                        if (present(ad, error, "Mediated interstitial")) ad->presentFromRootViewController(step().root);
                                      });
}

void showInterstitial(std::function<void()> done) {
  armAd("Interstitial", done);
  TVXInterstitialAd::loadWithAdUnitID("/6499/example/interstitial", TVXRequest::request(),
                                      [](const std::shared_ptr<TVXInterstitialAd>& ad, const tvx::ErrorRef& error) {
                                        if (present(ad, error, "Interstitial")) ad->presentFromRootViewController(step().root);
                                      });
}

}  // namespace

void runFullScreenStep(tvx::adserver::LocalAdServer& server, std::function<void()> done) {
  Step& s = step();
  s.done = std::move(done);
  // The demo app's window and its root view controller, over which the ads are shown.
  auto keyWindow = tvx::testing::makeKeyWindow();
  s.window = keyWindow.window;
  s.root = keyWindow.root;

  s.endpoint = std::make_unique<tvx::adserver::AdEndpoint>(server);
  s.endpoint->enqueueResponse(
      tvx::adserver::Response::json(tvx::adserver::AdEndpoint::responseJSON("{}", configurationJSON(server, "interstitial", false))));
  s.endpoint->enqueueResponse(
      tvx::adserver::Response::json(tvx::adserver::AdEndpoint::responseJSON("{}", configurationJSON(server, "rewarded", true))));
  registerDemoMediatedAdapter();
  s.endpoint->enqueueResponse(tvx::adserver::Response::json(tvx::adserver::AdEndpoint::responseJSON("{}", mediatedConfigurationJSON())));
  std::printf("Full-screen ads: loading from %s\n", server.urlFor(tvx::adserver::AdEndpoint::kPath).c_str());
  showInterstitial([] {
    showRewarded([] {
      showMediatedInterstitial([] {
        // The endpoint goes before the server it is installed on.
        Step& s = step();
        auto next = std::move(s.done);
        s = Step{};
        if (next) next();
      });
    });
  });
}
