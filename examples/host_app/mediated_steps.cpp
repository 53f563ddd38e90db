/*
 * Plays six mediated ad formats in turn on the main queue, with a small ad network built in, and
 * hands the caller a list of what did not happen as expected. The network half registers an
 * adapter whose loads succeed at once and whose ads report their own events, except the native ad,
 * which leaves them to the SDK. The app half loads each format through the SDK, records the
 * callbacks that reach its delegate, and simulates the user's taps on the banner and the native
 * ad. The formats are chained by closures: each one starts the next when it finishes, fails or
 * runs out of time, so one bad format does not stop the rest. A shared Run carries the root view
 * controller and the growing list through the chain until its callback receives them at the end.
 */
#include "mediated_steps.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <type_traits>

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "platform/foundation/Dispatch.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/View.h"

namespace {

constexpr char kAdapterName[] = "HostAppMediatedAdapter";  // the server's ads name it
// The clock starts when a format starts, so with six formats the whole run takes roughly 6 x 3.5 =
// 21 seconds at worst.
constexpr double kFormatTimeout = 3.5;                    // seconds per format
// A full-screen format waits this long three times: before the reward, before the close, and
// before its events are counted. That is 3 x 0.3 = 0.9 seconds out of the 3.5 allowed, so raising
// this value eats into the format's timeout.
constexpr double kSettleTime = 0.3;                       // for a second impression or click to show
// The table must match the load methods that NetworkAdapter overrides; a load method added there
// needs its selector here before isLoad admits to it.
constexpr std::string_view kLoads[] = {
    "loadBannerForAdConfiguration:completionHandler:",
    "loadInterstitialForAdConfiguration:completionHandler:",
    "loadRewardedAdForAdConfiguration:completionHandler:",
    "loadRewardedInterstitialAdForAdConfiguration:completionHandler:",
    "loadAppOpenAdForAdConfiguration:completionHandler:",
    "loadNativeAdForAdConfiguration:completionHandler:",
};

// The comparison is exact, so a selector without its trailing colon does not count as a load.
bool isLoad(std::string_view selector) {
  for (auto load : kLoads) {
    if (selector == load) return true;
  }
  return false;
}

// ---- The network: another SDK that the app links, with its adapter of the current interface ----

class NetworkAdapterClass : public TVXMediationAdapterClass {
 public:
  NetworkAdapterClass() : TVXAdapterClass(kAdapterName) {}
  // Shares isLoad with NetworkAdapter::respondsToSelector, so the class and its instances cannot
  // give different answers.
  bool instancesRespondToSelector(std::string_view selector) const override { return isLoad(selector); }
  TVXVersionNumber adapterVersion() const override { return {2, 1, 0}; }
  TVXVersionNumber adSDKVersion() const override { return {5, 3, 0}; }
};

// The network's banner view: a tap on it is the network's click.
class NetworkBannerView : public tvx::View {
 public:
  // Shared from birth and, like every view, ended on the main thread (in a later turn of its
  // queue wherever the last reference drops).
  static std::shared_ptr<NetworkBannerView> create(std::function<void()> onTap) {
    // The constructor is private, which rules out make_shared, and the custom deleter posts the
    // delete to the main queue instead of running it in place. The view may therefore still exist
    // for a moment after its last reference has gone.
    return std::shared_ptr<NetworkBannerView>(new NetworkBannerView(std::move(onTap)), [](NetworkBannerView* view) {
      tvx::DispatchQueue::main()->async([view] { delete view; });
    });
  }
  // Each call runs onTap_ whatever the touches are, so two ended touches would be reported as two
  // clicks.
  void touchesEnded(const tvx::TouchSet&, const tvx::Event*) override { onTap_(); }

 private:
  explicit NetworkBannerView(std::function<void()> onTap) : tvx::View(tvx::Rect(0, 0, 320, 50)), onTap_(std::move(onTap)) {}
  std::function<void()> onTap_;
};

// The network's banner, which reports the user's taps on its view as clicks.
class NetworkBannerAd : public TVXMediationBannerAd {
 public:
  // The tap closure copies the shared box in events_, not this, so a tap stays valid even if the
  // view outlives the ad. The box is still empty here; a tap before setEvents, or after the
  // delegate has gone, fails the lock and does nothing.
  NetworkBannerAd()
      : view_(NetworkBannerView::create([events = events_] {
          if (auto delegate = events->lock()) delegate->reportClick();
        })) {}
  std::shared_ptr<tvx::View> view() const override { return view_; }
  // Writes into the box instead of replacing it, because the view's closure holds the same box and
  // would not see a new one.
  void setEvents(std::shared_ptr<TVXMediationBannerAdEventDelegate> events) { *events_ = events; }

 private:
  // Has to stay declared above view_: members are initialized in declaration order, and the
  // constructor copies events_ while it builds view_.
  std::shared_ptr<std::weak_ptr<TVXMediationBannerAdEventDelegate>> events_ =
      std::make_shared<std::weak_ptr<TVXMediationBannerAdEventDelegate>>();
  std::shared_ptr<tvx::View> view_;
};

// The network's full-screen ad: once told to present it reports its screen, its impression and
// the user's click (a rewarded one its video and the reward too), and closes a moment later.
template <class Ad, class Events>
class NetworkFullScreenAd : public Ad {
 public:
  // Filled by NetworkAdapter::load once the completion handler has returned the delegate. Being
  // weak, it does not keep the delegate alive.
  std::weak_ptr<Events> events;
  void presentFromViewController(std::shared_ptr<tvx::ViewController>) override {
    auto delegate = events.lock();
    // With no delegate there is nobody to report to, so the ad presents nothing and schedules no
    // close.
    if (!delegate) return;
    delegate->willPresentFullScreenView();
    delegate->reportImpression();
    // The compile-time test drops the video and reward calls for the other event types, which need
    // not have such methods for this template to compile.
    if constexpr (std::is_same_v<Events, TVXMediationRewardedAdEventDelegate>) delegate->didStartVideo();
    delegate->reportClick();
    // The timers carry a weak reference and lock it again when they fire, so a pending timer does
    // not prolong the delegate's life, and the remaining events are skipped if it has gone.
    std::weak_ptr<Events> weak = delegate;
    // Counted from the presentation, the video ends and the reward comes at 0.3 seconds and the
    // close at 0.6. The reward has to precede the close, since the app's printer starts its final
    // wait at the dismissal.
    tvx::DispatchQueue::main()->afterSeconds(kSettleTime, [weak] {
      auto delegate = weak.lock();
      if (!delegate) return;
      if constexpr (std::is_same_v<Events, TVXMediationRewardedAdEventDelegate>) {
        delegate->didEndVideo();
        delegate->didRewardUser();
      }
      // The user closes the ad a moment later.
      tvx::DispatchQueue::main()->afterSeconds(kSettleTime, [weak] {
        if (auto delegate = weak.lock()) {
          delegate->willDismissFullScreenView();
          delegate->didDismissFullScreenView();
        }
      });
    });
  }
};

// The network's native ad: its assets, which the SDK shows and counts (the network leaves the
// impression and the clicks to it).
class NetworkNativeAd : public TVXMediationNativeAd {
 public:
  // The headline is the only asset for which showNativeAd makes a view, and the one it taps.
  std::optional<std::string> headline() const override { return "Host network's native headline"; }
  std::vector<std::shared_ptr<TVXNativeAdImage>> images() const override { return {}; }
  std::optional<std::string> body() const override { return "A native ad of the app's own network"; }
  std::shared_ptr<TVXNativeAdImage> icon() const override { return nullptr; }
  std::optional<std::string> callToAction() const override { return "Open"; }
  std::optional<tvx::DecimalNumber> starRating() const override { return std::nullopt; }
  std::optional<std::string> store() const override { return std::nullopt; }
  std::optional<std::string> price() const override { return std::nullopt; }
  std::optional<std::string> advertiser() const override { return "Host network"; }
  std::optional<tvx::Dictionary> extraAssets() const override { return std::nullopt; }
};

// The loads ignore their configuration and call the completion handler before they return, with an
// ad and a null error, so this network never fails a load.
class NetworkAdapter : public TVXMediationAdapter {
 public:
  bool respondsToSelector(std::string_view selector) const override { return isLoad(selector); }
  void loadBannerForAdConfiguration(std::shared_ptr<TVXMediationBannerAdConfiguration>,
                                    TVXMediationBannerLoadCompletionHandler completionHandler) override {
    auto ad = std::make_shared<NetworkBannerAd>();
    // The handler takes the ad and returns the delegate for its events, so the ad must exist first
    // and can learn its delegate only afterwards.
    ad->setEvents(completionHandler(ad, nullptr));
  }
  void loadInterstitialForAdConfiguration(std::shared_ptr<TVXMediationInterstitialAdConfiguration>,
                                          TVXMediationInterstitialLoadCompletionHandler completionHandler) override {
    load<TVXMediationInterstitialAd, TVXMediationInterstitialAdEventDelegate>(completionHandler);
  }
  void loadRewardedAdForAdConfiguration(std::shared_ptr<TVXMediationRewardedAdConfiguration>,
                                        TVXMediationRewardedLoadCompletionHandler completionHandler) override {
    load<TVXMediationRewardedAd, TVXMediationRewardedAdEventDelegate>(completionHandler);
  }
  // Uses the same configuration, ad and event types as the plain rewarded load, so both formats
  // get the same kind of network ad.
  void loadRewardedInterstitialAdForAdConfiguration(std::shared_ptr<TVXMediationRewardedAdConfiguration>,
                                                    TVXMediationRewardedLoadCompletionHandler completionHandler) override {
    load<TVXMediationRewardedAd, TVXMediationRewardedAdEventDelegate>(completionHandler);
  }
  void loadAppOpenAdForAdConfiguration(std::shared_ptr<TVXMediationAppOpenAdConfiguration>,
                                       TVXMediationAppOpenLoadCompletionHandler completionHandler) override {
    load<TVXMediationAppOpenAd, TVXMediationAppOpenAdEventDelegate>(completionHandler);
  }
  void loadNativeAdForAdConfiguration(std::shared_ptr<TVXMediationNativeAdConfiguration>,
                                      TVXMediationNativeLoadCompletionHandler completionHandler) override {
    // The returned event delegate is dropped on purpose of the design: NetworkNativeAd has no
    // events of its own to report.
    completionHandler(std::make_shared<NetworkNativeAd>(), nullptr);
  }

 private:
  // Ad and Events are named by the caller because they cannot be deduced; Handler is deduced from
  // the argument.
  template <class Ad, class Events, class Handler>
  void load(const Handler& completionHandler) {
    auto ad = std::make_shared<NetworkFullScreenAd<Ad, Events>>();
    ad->events = completionHandler(ad, nullptr);
  }
};

// ---- The steps ----------------------------------------------------------------------------------

struct Run {
  std::shared_ptr<tvx::ViewController> root;
  // Gathers one entry per timeout and per event not seen exactly once, in the order the formats
  // ran; it stays empty when all went well.
  std::vector<std::string> missing;
  std::function<void(const std::vector<std::string>&)> done;
};

// Runs one format's step with a `finish` that goes on with `next` once; a format not finished in
// time is reported missing.
void runFormat(const std::shared_ptr<Run>& run, const std::string& name,
               const std::function<void(std::function<void()> finish)>& step, std::function<void()> next) {
  // Shared by finish and the timeout, so whichever comes first sets it and the other does nothing.
  // It is a plain bool without a lock, so finish has to be called on the main queue, where the
  // timeout runs.
  auto finished = std::make_shared<bool>(false);
  auto finish = [finished, next] {
    if (*finished) return;
    *finished = true;
    // Posted and not called, so that the ad callback which led here can return before the next
    // format starts.
    tvx::DispatchQueue::main()->async(next);
  };
  // The timer is not cancelled when the format finishes early; it still fires, finds the flag set
  // and returns. Each format has its own flag, so an old timer cannot end a later format.
  tvx::DispatchQueue::main()->afterSeconds(kFormatTimeout, [run, finished, name, next] {
    if (*finished) return;
    *finished = true;
    std::printf("Mediated %s: not finished in %.1f s\n", name.c_str(), kFormatTimeout);
    // Must come before next(), because after the last format next() is what hands the list to the
    // caller.
    run->missing.push_back("mediated " + name);
    next();
  });
  // Runs only after the timer is set, so the time limit covers the whole step, and a step that
  // finishes immediately still works.
  step(finish);
}

// Each of the ad's events must have reached the app's delegate once.
void expectOnce(const std::shared_ptr<Run>& run, const std::string& name, const std::vector<std::string>& seen,
                std::initializer_list<const char*> events) {
  for (const char* event : events) {
    // Both none and too many count as missing. If seen holds did-receive, impression, click,
    // click, the click count is 2 and "one click of the mediated banner" is added. After a failed
    // load seen is empty and each expected event adds an entry.
    if (std::count(seen.begin(), seen.end(), event) != 1) run->missing.push_back("one " + std::string(event) + " of the mediated " + name);
  }
}

// Prints the banner's callbacks and records them in seen, while the two hooks, set by showBanner,
// move the step forward.
struct BannerPrinter : TVXBannerViewDelegate {
  bool respondsToSelector(std::string_view selector) const override {
    return selector == "bannerViewDidReceiveAd:" || selector == "bannerView:didFailToReceiveAdWithError:" ||
           selector == "bannerViewDidRecordImpression:" || selector == "bannerViewDidRecordClick:";
  }
  void bannerViewDidReceiveAd(const std::shared_ptr<TVXBannerView>& banner) override {
    // Either info may be null, and then "?" is printed. The network's name goes only to the output
    // and is not checked.
    auto info = banner->responseInfo() ? banner->responseInfo()->loadedAdNetworkResponseInfo() : nullptr;
    std::printf("Mediated banner: bannerViewDidReceiveAd (network %s)\n",
                info ? info->adNetworkClassName().value_or("?").c_str() : "?");
    seen.push_back("did-receive");
  }
  void bannerViewDidFailToReceiveAdWithError(const std::shared_ptr<TVXBannerView>&, const tvx::ErrorRef& error) override {
    std::printf("Mediated banner: bannerViewDidFailToReceiveAdWithError: %s\n", error ? error->localizedDescription().c_str() : "");
    if (finish) finish();
  }
  void bannerViewDidRecordImpression(const std::shared_ptr<TVXBannerView>&) override {
    std::printf("Mediated banner: bannerViewDidRecordImpression\n");
    seen.push_back("impression");
    if (onImpression) onImpression();
  }
  void bannerViewDidRecordClick(const std::shared_ptr<TVXBannerView>&) override {
    std::printf("Mediated banner: bannerViewDidRecordClick\n");
    seen.push_back("click");
    // The check waits a little after the click, so that a duplicate impression or click arriving
    // within 0.3 seconds is still in seen when expectOnce counts.
    if (finish) tvx::DispatchQueue::main()->afterSeconds(kSettleTime, finish);
  }
  std::vector<std::string> seen;
  std::function<void()> onImpression, finish;
};

// The banner in the window; once it made its impression the user taps the network's view.
void showBanner(const std::shared_ptr<Run>& run, std::function<void()> next) {
  auto printer = std::make_shared<BannerPrinter>();
  auto banner = TVXBannerView::create(TVXAdSizeBanner, tvx::Point{0, 700});
  runFormat(
      run, "banner",
      [run, printer, banner](std::function<void()> finish) {
        // Set before the load starts, so that even an immediate failure finds it. The events are
        // checked before finish(), which may lead to the end of the run and the reading of the
        // list.
        printer->finish = [run, printer, banner, finish] {
          expectOnce(run, "banner", printer->seen, {"did-receive", "impression", "click"});
          banner->removeFromSuperview();
          finish();
        };
        printer->onImpression = [] {
          std::printf("Mediated banner: tapping the network's view\n");
          // The middle of the banner: it is placed at (0, 700) and the network's view is 320 by
          // 50, giving 0 + 160 and 700 + 25. The tap should end in
          // NetworkBannerView::touchesEnded, whose click comes back to the printer and finishes
          // the step.
          tvx::Application::sharedApplication()->tap(tvx::Point{160, 725});
        };
        banner->setAdUnitID(std::string("/6499/example/mediated/banner"));
        banner->setRootViewController(run->root);
        banner->setDelegate(printer);
        run->root->view()->addSubview(banner);
        std::printf("Mediated banner: loading\n");
        banner->loadRequest(TVXRequest::request());
      },
      next);
}

// One delegate serves the four full-screen formats, with name telling their output apart. It has
// no load callback, so showFullScreen adds "did-receive" to seen itself.
struct FullScreenPrinter : TVXFullScreenContentDelegate {
  explicit FullScreenPrinter(std::string name) : name(std::move(name)) {}
  bool respondsToSelector(std::string_view selector) const override {
    return selector == "adDidRecordImpression:" || selector == "adDidRecordClick:" || selector == "adWillPresentFullScreenContent:" ||
           selector == "ad:didFailToPresentFullScreenContentWithError:" || selector == "adDidDismissFullScreenContent:";
  }
  void adWillPresentFullScreenContent(const tvx::ObjectRef&) override { print("adWillPresentFullScreenContent"); }
  void adDidRecordImpression(const tvx::ObjectRef&) override {
    print("adDidRecordImpression");
    seen.push_back("impression");
  }
  void adDidRecordClick(const tvx::ObjectRef&) override {
    print("adDidRecordClick");
    seen.push_back("click");
  }
  void adDidFailToPresentFullScreenContentWithError(const tvx::ObjectRef&, const tvx::ErrorRef& error) override {
    std::printf("Mediated %s: adDidFailToPresentFullScreenContentWithError: %s\n", name.c_str(),
                error ? error->localizedDescription().c_str() : "");
    // Ends the step without the settle time, as no more events are expected. The ad has loaded by
    // then, so the list gains the impression and the click but not "did-receive".
    if (finish) finish();
  }
  void adDidDismissFullScreenContent(const tvx::ObjectRef&) override {
    print("adDidDismissFullScreenContent");
    // Waits for the dismissal and not the click, because a rewarded ad delivers its reward between
    // the two.
    if (finish) tvx::DispatchQueue::main()->afterSeconds(kSettleTime, finish);
  }
  void print(const char* event) { std::printf("Mediated %s: %s\n", name.c_str(), event); }
  std::string name;
  bool rewarded = false;  // the user must earn its reward
  std::vector<std::string> seen;
  std::function<void()> finish;
};

// Loads the format's ad from its ad unit and presents it with `present`.
template <class Ad>
void showFullScreen(const std::shared_ptr<Run>& run, const std::string& name, const std::string& adUnitID,
                    std::function<void(const std::shared_ptr<Ad>&, const std::shared_ptr<FullScreenPrinter>&)> present,
                    std::function<void()> next) {
  auto printer = std::make_shared<FullScreenPrinter>(name);
  runFormat(
      run, name,
      [run, name, adUnitID, printer, present](std::function<void()> finish) {
        // The box is needed because finish is set up before the ad exists: the load callback fills
        // it and finish empties it.
        auto held = std::make_shared<std::shared_ptr<Ad>>();  // the app keeps its ad until it closed
        printer->finish = [run, name, printer, held, finish] {
          expectOnce(run, name, printer->seen, {"did-receive", "impression", "click"});
          // The flag is set only when a rewarded ad is presented, so a rewarded format whose load
          // failed lists three missing events and not a fourth for the reward.
          if (printer->rewarded) expectOnce(run, name, printer->seen, {"reward"});
          held->reset();
          finish();
        };
        std::printf("Mediated %s: loading\n", name.c_str());
        Ad::loadWithAdUnitID(adUnitID, TVXRequest::request(),
                             [name, printer, held, present](const std::shared_ptr<Ad>& ad, const tvx::ErrorRef& error) {
                               if (!ad) {
                                 std::printf("Mediated %s: load failed: %s\n", name.c_str(),
                                             error ? error->localizedDescription().c_str() : "no ad");
                                 if (printer->finish) printer->finish();
                                 return;
                               }
                               std::printf("Mediated %s: loaded\n", name.c_str());
                               // Recorded before present, since presenting can bring the
                               // impression and the click straight away.
                               printer->seen.push_back("did-receive");
                               *held = ad;
                               // The delegate has to be in place before the ad is presented, or
                               // the first events would have no receiver.
                               ad->setFullScreenContentDelegate(printer);
                               present(ad, printer);
                             });
      },
      next);
}

// The rewarded formats' present, whose reward the user must earn once.
template <class Ad>
void presentRewarded(const std::shared_ptr<Ad>& ad, const std::shared_ptr<FullScreenPrinter>& printer,
                     const std::shared_ptr<Run>& root) {
  // Set before presenting so that the closing check is sure to see it.
  printer->rewarded = true;
  // The parameter root is the Run, so root->root is its view controller. The handler only records
  // the reward; expectOnce later decides whether it came exactly once.
  ad->presentFromRootViewControllerUserDidEarnRewardHandler(root->root, [printer] {
    printer->print("userDidEarnReward");
    printer->seen.push_back("reward");
  });
}

// Acts both as the loader's delegate and as the loaded ad's, so one seen list covers the format
// from load to click.
struct NativePrinter : TVXNativeAdLoaderDelegate, TVXNativeAdDelegate {
  bool respondsToSelector(std::string_view selector) const override {
    return selector == "nativeAdDidRecordImpression:" || selector == "nativeAdDidRecordClick:";
  }
  void adLoaderDidFailToReceiveAdWithError(const std::shared_ptr<TVXAdLoader>&, const tvx::ErrorRef& error) override {
    std::printf("Mediated native: adLoader:didFailToReceiveAdWithError: %s\n", error ? error->localizedDescription().c_str() : "");
    if (finish) finish();
  }
  void adLoaderDidReceiveNativeAd(const std::shared_ptr<TVXAdLoader>&, const std::shared_ptr<TVXNativeAd>& nativeAd) override {
    auto info = nativeAd->responseInfo() ? nativeAd->responseInfo()->loadedAdNetworkResponseInfo() : nullptr;
    std::printf("Mediated native: adLoader:didReceiveNativeAd: headline \"%s\" (network %s)\n", nativeAd->headline().value_or("").c_str(),
                info ? info->adNetworkClassName().value_or("?").c_str() : "?");
    seen.push_back("did-receive");
    // Stored before onReceived is called, because that hook reads the ad from this field.
    ad = nativeAd;
    if (onReceived) onReceived();
  }
  void nativeAdDidRecordImpression(const std::shared_ptr<TVXNativeAd>&) override {
    std::printf("Mediated native: nativeAdDidRecordImpression\n");
    seen.push_back("impression");
    if (onImpression) onImpression();
  }
  void nativeAdDidRecordClick(const std::shared_ptr<TVXNativeAd>&) override {
    std::printf("Mediated native: nativeAdDidRecordClick\n");
    seen.push_back("click");
    if (finish) tvx::DispatchQueue::main()->afterSeconds(kSettleTime, finish);
  }
  std::shared_ptr<TVXNativeAd> ad;
  std::vector<std::string> seen;
  std::function<void()> onReceived, onImpression, finish;
};

// The native ad through the ad loader, in a native ad view of the window; once it made its
// impression the user taps its headline.
void showNativeAd(const std::shared_ptr<Run>& run, std::function<void()> next) {
  auto printer = std::make_shared<NativePrinter>();
  runFormat(
      run, "native",
      [run, printer](std::function<void()> finish) {
        auto loader = TVXAdLoader::create("/6499/example/mediated/native", run->root, {TVXAdLoaderAdTypeNative});
        auto adView = TVXNativeAdView::create(tvx::Rect(0, 300, 390, 300));
        // Holding loader here keeps it alive after the step has returned, while its load is still
        // under way.
        printer->finish = [run, printer, loader, adView, finish] {
          expectOnce(run, "native", printer->seen, {"did-receive", "impression", "click"});
          adView->removeFromSuperview();
          finish();
        };
        printer->onReceived = [run, printer, adView] {
          printer->ad->setDelegate(printer);
          printer->ad->setRootViewController(run->root);
          auto headline = tvx::View::create(tvx::Rect(10, 10, 370, 40));
          adView->addSubview(headline);
          adView->setHeadlineView(headline);
          run->root->view()->addSubview(adView);
          // Comes last, once the ad has its delegate and controller and the headline view is
          // registered and in the window, so that whatever the ad reports from here on is
          // recorded.
          adView->setNativeAd(printer->ad);
        };
        printer->onImpression = [] {
          std::printf("Mediated native: tapping the headline\n");
          // The headline lies at (10, 10) in a view placed at (0, 300), so with the root view at
          // the window's origin it spans x 10 to 380 and y 310 to 350. The point (195, 335) falls
          // inside it.
          tvx::Application::sharedApplication()->tap(tvx::Point{195, 335});
        };
        std::printf("Mediated native: loading\n");
        loader->setDelegate(printer);
        loader->loadRequest(TVXRequest::request());
      },
      next);
}

}  // namespace

// Returns while the banner is still loading; done is called later from the main queue, with an
// empty list if nothing was missed.
void runMediatedSteps(const std::shared_ptr<tvx::ViewController>& root,
                      std::function<void(const std::vector<std::string>& missing)> done) {
  // Has to precede the first load, since the SDK can only use an adapter class it already knows.
  TVXRegisterAdapterClass(std::make_shared<NetworkAdapterClass>(), [] { return std::make_shared<NetworkAdapter>(); });
  auto run = std::make_shared<Run>();
  run->root = root;
  run->done = std::move(done);
  // The chain is built from its end, because each closure copies the one that follows it. It runs
  // the other way: banner, interstitial, rewarded, rewarded interstitial, app open, native, then
  // done. To insert a format, define it between its neighbours here and pass it as next to the one
  // that runs before it.
  auto finish = [run] { run->done(run->missing); };
  auto native = [run, finish] { showNativeAd(run, finish); };
  auto appOpen = [run, native] {
    showFullScreen<TVXAppOpenAd>(
        run, "app open", "/6499/example/mediated/app-open",
        [run](const std::shared_ptr<TVXAppOpenAd>& ad, const std::shared_ptr<FullScreenPrinter>&) {
          ad->presentFromRootViewController(run->root);
        },
        native);
  };
  auto rewardedInterstitial = [run, appOpen] {
    showFullScreen<TVXRewardedInterstitialAd>(
        run, "rewarded interstitial", "/6499/example/mediated/rewarded-interstitial",
        [run](const std::shared_ptr<TVXRewardedInterstitialAd>& ad, const std::shared_ptr<FullScreenPrinter>& printer) {
          presentRewarded(ad, printer, run);
        },
        appOpen);
  };
  auto rewarded = [run, rewardedInterstitial] {
    showFullScreen<TVXRewardedAd>(
        run, "rewarded", "/6499/example/mediated/rewarded",
        [run](const std::shared_ptr<TVXRewardedAd>& ad, const std::shared_ptr<FullScreenPrinter>& printer) {
          presentRewarded(ad, printer, run);
        },
        rewardedInterstitial);
  };
  auto interstitial = [run, rewarded] {
    showFullScreen<TVXInterstitialAd>(
        run, "interstitial", "/6499/example/mediated/interstitial",
        [run](const std::shared_ptr<TVXInterstitialAd>& ad, const std::shared_ptr<FullScreenPrinter>&) {
          ad->presentFromRootViewController(run->root);
        },
        rewarded);
  };
  // Only the banner is started here; each later format starts from the runFormat of the one
  // before.
  showBanner(run, interstitial);
}
