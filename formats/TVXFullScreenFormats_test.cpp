/*
 * Drives the public full-screen formats from load to dismissal against a local ad server and a
 * fake renderer. A load leaves a render waiting, answerRender() ends it with a full-screen
 * content, and the wrapped ad then reaches the test's handler. Tests present that ad or post
 * notifications on its content, and compare what the recording delegates and usage log collected.
 * Renders are picked by index, and controllers and contents gain one entry each per answered
 * render, so loads have to be answered in the order they start.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <set>

#include "TavrixMobileAds/TVPInterstitialAd.h"
#include "TavrixMobileAds/TVXAppOpenAd.h"
#include "TavrixMobileAds/TVXInterstitialAd.h"
#include "TavrixMobileAds/TVXRewardedAd.h"
#include "TavrixMobileAds/TVXRewardedInterstitialAd.h"
#include "core/TVXApplication.h"
#include "core/TVXServerRequestTest.h"
#include "formats/TVXAdPresenter.h"
#include "formats/TVXFullScreenAd.h"
#include "formats/TVXIntermission.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsKeys.h"
#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXVideoPingMonitor.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"
#include "testing/FakeRenderers.h"
#include "testing/KeyWindow.h"
#include "web/TVXAdMetadataMonitor.h"
#include "web/TVXAppEventMonitor.h"
#include "web/TVXFullScreenAdViewController.h"
#include "web/TVXPresentation.h"
#include "web/TVXWebAdView.h"

namespace {

using ::testing::ElementsAre;
using tvx::testing::FakeRendererClass;

// Records the content delegate's calls and the ad each names; it answers for the methods named
// (every one by default).
struct ContentDelegate : TVXFullScreenContentDelegate {
  bool respondsToSelector(std::string_view selector) const override {
    // With an empty set the unsupported did-present selector is still refused, so a default
    // delegate does not bring up its console line. A set with entries is taken literally, that
    // selector included.
    return implemented.empty() ? selector != "adDidPresentFullScreenContent:" : implemented.count(std::string(selector)) > 0;
  }
  // Full selectors with their colons, such as "adDidDismissFullScreenContent:"; the C++ method
  // name alone would not match.
  std::set<std::string> implemented;
  void adWillPresentFullScreenContent(const tvx::ObjectRef& ad) override { record("willPresent", ad); }
  void adWillDismissFullScreenContent(const tvx::ObjectRef& ad) override { record("willDismiss", ad); }
  void adDidDismissFullScreenContent(const tvx::ObjectRef& ad) override { record("didDismiss", ad); }
  void adDidRecordImpression(const tvx::ObjectRef& ad) override { record("impression", ad); }
  void adDidRecordClick(const tvx::ObjectRef& ad) override { record("click", ad); }
  void adDidFailToPresentFullScreenContentWithError(const tvx::ObjectRef& ad, const tvx::ErrorRef& error) override {
    // The code becomes part of the event, so an error with code 18 is recorded as "fail 18" and
    // can be matched in order with the other events.
    record("fail " + std::to_string(error->code()), ad);
  }
  void record(std::string event, const tvx::ObjectRef& ad) {
    // Both lists grow together: ads[i] is the object passed with events[i]. The strong references
    // also keep those ads alive as long as this delegate.
    events.push_back(std::move(event));
    ads.push_back(ad);
  }
  std::vector<std::string> events;
  std::vector<tvx::ObjectRef> ads;
};

// Records the public API usage logs, by name, while it is installed.
struct UsageLog : tvx::EventReporter {
  // Error and general events are dropped, so the names list holds public API usage and can be
  // compared exactly.
  void postErrorEvent(const TVXEventContextRef&, std::string) override {}
  void postGeneralEvent(const TVXEventContextRef&, std::string) override {}
  void logPublicAPIUsage(const std::string& name, const TVXEventContextRef& context) override {
    // Guards the two lists in case usage is logged from another thread; names[i] and contexts[i]
    // belong to the same log.
    std::lock_guard lock(mutex);
    names.push_back(name);
    contexts.push_back(context);
  }
  bool loggingEnabled() override { return true; }
  std::mutex mutex;
  std::vector<std::string> names;
  std::vector<TVXEventContextRef> contexts;
};

// One public format seen the same way: its loads, and the wrapper as the shared surface.
struct Format {
  // The wrapper's class name as it appears in usage logs, which lets the tests build the expected
  // "-[name selector]" strings.
  const char* name;
  const char* adType;
  std::function<void(const std::string&, std::function<void(std::shared_ptr<tvx::FullScreenFormat>, tvx::ErrorRef)>)> load;
  std::function<void(const std::string&, std::function<void(std::shared_ptr<tvx::FullScreenFormat>, tvx::ErrorRef)>)> loadString;
  // Separate from load because load wraps its handler in a lambda, which is never null even when
  // the handler inside is empty.
  std::function<void(const std::string&)> loadWithoutHandler;
  std::function<void(const std::string&)> loadStringWithoutHandler;
  std::function<void(tvx::FullScreenFormat&, const tvx::ViewControllerRef&)> present;
};

template <class T>
Format formatOf(const char* name, const char* adType, std::function<void(tvx::FullScreenFormat&, const tvx::ViewControllerRef&)> present) {
  using Handler = std::function<void(std::shared_ptr<tvx::FullScreenFormat>, tvx::ErrorRef)>;
  return Format{
      name,
      adType,
      [](const std::string& unit, Handler h) {
        // The lambda turns the concrete ad pointer into one to the shared base, so a single
        // handler type serves every format. The null request exercises the path that makes an
        // empty one.
        T::loadWithAdUnitID(unit, nullptr, [h](const std::shared_ptr<T>& ad, const tvx::ErrorRef& e) { h(ad, e); });
      },
      [](const std::string& string, Handler h) {
        T::loadWithAdResponseString(string, [h](const std::shared_ptr<T>& ad, const tvx::ErrorRef& e) { h(ad, e); });
      },
      [](const std::string& unit) { T::loadWithAdUnitID(unit, nullptr, nullptr); },
      [](const std::string& string) { T::loadWithAdResponseString(string, nullptr); },
      std::move(present),
  };
}

// The order matters: tests index this list, with 0 the interstitial, 1 the rewarded ad, 2 the
// rewarded interstitial and 3 the app-open ad.
std::vector<Format> allFormats() {
  auto plain = [](tvx::FullScreenFormat& ad, const tvx::ViewControllerRef& root) {
    // One lambda serves two classes: the pointer cast gives null for the class that does not
    // match, so just one of the two presents.
    if (auto* i = dynamic_cast<TVXInterstitialAd*>(&ad)) i->presentFromRootViewController(root);
    if (auto* a = dynamic_cast<TVXAppOpenAd*>(&ad)) a->presentFromRootViewController(root);
  };
  return {
      formatOf<TVXInterstitialAd>("TVXInterstitialAd", "interstitial", plain),
      formatOf<TVXRewardedAd>("TVXRewardedAd", "rewarded",
                              [](tvx::FullScreenFormat& ad, const tvx::ViewControllerRef& root) {
                                // A cast to a reference throws std::bad_cast on a wrong type, so a
                                // mismatched entry fails loudly. The reward handler does nothing
                                // because rewards have their own test.
                                dynamic_cast<TVXRewardedAd&>(ad).presentFromRootViewControllerUserDidEarnRewardHandler(root, [] {});
                              }),
      formatOf<TVXRewardedInterstitialAd>(
          "TVXRewardedInterstitialAd", "rewarded_interstitial",
          [](tvx::FullScreenFormat& ad, const tvx::ViewControllerRef& root) {
            dynamic_cast<TVXRewardedInterstitialAd&>(ad).presentFromRootViewControllerUserDidEarnRewardHandler(root, [] {});
          }),
      formatOf<TVXAppOpenAd>("TVXAppOpenAd", "app_open_ad", plain),
  };
}

// The local ad server answers with one fake-rendered configuration whose render waits; the test
// ends it with a full-screen ad content shown by a real full-screen view controller, over an app
// with a key window and a root view controller.
class FullScreenFormatsTest : public tvx::testing::ServerRequestTest {
 protected:
  void SetUp() override {
    ServerRequestTest::SetUp();
    // Built after the base set-up and destroyed before the base tear-down, which is why the member
    // is optional.
    fakes.emplace();
    TVXApplication::sharedInstance();
    TVXIntermission::sharedInstance();
    auto keyWindow = tvx::testing::makeKeyWindow();
    app = keyWindow.app;
    window = keyWindow.window;
    root = keyWindow.root;
    endpoint().setResponseJSON(tvx::adserver::AdEndpoint::responseJSON(
        "{}", R"([{"renderers":["FakeRenderer"],"render_timeout_ms":10000,"fake_result":"wait"}])"));
  }
  void TearDown() override {
    // Some tests end with an ad still on screen, such as the stacking test. Those are dismissed
    // first and the queued work is run while the controllers and fakes still exist.
    for (auto& c : controllers) {
      if (c->presented()) TVXDismissPresenter(c);
    }
    runUntilIdle();
    controllers.clear();
    fakes.reset();
    ServerRequestTest::TearDown();
  }

  // Ends the next waiting render with a full-screen content of the ad format.
  std::shared_ptr<TVXFullScreenAdContent> answerRender(size_t index, int64_t format) {
    // Waits for a render at this index; the load may take several turns of the loop to get there.
    // If none comes, at() below throws, since an EXPECT does not stop the function.
    EXPECT_TRUE(runUntil([&] { return fakes->renders().size() > index; }, 20));
    auto render = fakes->renders().at(index);
    // One context is shared by the web view, the controller and the content. The usage test relies
    // on the logs carrying the loaded ad's context.
    auto context = TVXEventContext::create();
    auto controller = TVXFullScreenAdViewController::create(TVXWebAdView::create(tvx::Rect(0, 0, 320, 480), context), context);
    controller->setAdOrientations(tvx::kInterfaceOrientationMaskAll);
    auto presenter = std::make_shared<TVXAdPresenter>(controller);
    auto content = std::make_shared<TVXFullScreenAdContent>(context, format, presenter);
    // The content's constructor needs the presenter, so the presenter can be given its ad only
    // once both exist.
    presenter->setAd(content);
    content->addMonitor(TVXIntermission::createWithAd(content));
    // Recorded before the report, so code that the report sets off already finds this ad at the
    // back of both lists.
    controllers.push_back(controller);
    contents.push_back(content);
    render->report({content}, {}, std::make_shared<TVXAdRenderingMetadata>(std::string("FakeAdapter")));
    return content;
  }

  struct Loaded {
    std::shared_ptr<tvx::FullScreenFormat> ad;
    tvx::ErrorRef error;
    // Counts handler calls, so a second answer shows up as 2 rather than passing as a repeat of
    // the first.
    int calls = 0;
  };
  // Loads the format from the ad server and answers its render.
  std::shared_ptr<Loaded> load(const Format& format, int64_t adFormat) {
    // Shared with the handler, so a late or repeated call still writes to live memory after this
    // function returns.
    auto loaded = std::make_shared<Loaded>();
    // Taken before the load starts: with two renders so far it is 2, the place the new render will
    // take.
    size_t index = fakes->renders().size();
    format.load("/123/unit", [loaded](std::shared_ptr<tvx::FullScreenFormat> ad, tvx::ErrorRef error) {
      EXPECT_TRUE(tvx::isMainThread());
      loaded->ad = std::move(ad);
      loaded->error = std::move(error);
      ++loaded->calls;
    });
    answerRender(index, adFormat);
    EXPECT_TRUE(runUntil([&] { return loaded->calls > 0; }, 20));
    // Gives a wrongly repeated handler call time to arrive before the count is checked.
    runUntilIdle();
    EXPECT_EQ(loaded->calls, 1);
    return loaded;
  }

  std::optional<FakeRendererClass> fakes;
  std::shared_ptr<tvx::Application> app;
  tvx::WindowRef window;
  tvx::ViewControllerRef root;
  std::vector<std::shared_ptr<TVXFullScreenAdViewController>> controllers;
  std::vector<std::shared_ptr<TVXFullScreenAdContent>> contents;
};

TEST_F(FullScreenFormatsTest, EachFormatLoadsFromTheAdServerAndIsShownOnceWithItselfAsTheAd) {
  for (const auto& format : allFormats()) {
    SCOPED_TRACE(format.name);
    // Remembered here because load() returns the ad and not the render, and the render is needed
    // below to reach the targeting.
    size_t index = fakes->renders().size();
    auto loaded = load(format, 1);
    ASSERT_NE(loaded->ad, nullptr) << (loaded->error ? loaded->error->localizedDescription() : "");
    EXPECT_EQ(loaded->error, nullptr);
    EXPECT_EQ(loaded->ad->adUnitID(), std::optional<std::string>("/123/unit"));
    // A nil request became an empty one that asks for the format's ad type only.
    auto targeting = fakes->renders().at(index)->transaction()->serverRequest()->targeting();
    EXPECT_EQ(targeting->adTypes(), std::optional<std::vector<std::string>>({format.adType}));

    auto delegate = std::make_shared<ContentDelegate>();
    auto usage = std::make_shared<UsageLog>();
    // Installed after the load, so the log starts with what the test does to the ad.
    auto previousReporter = tvx::setEventReporter(usage);
    loaded->ad->setFullScreenContentDelegate(delegate);
    EXPECT_EQ(loaded->ad->fullScreenContentDelegate(), delegate);
    tvx::ErrorRef error;
    // The streamed message is evaluated only when the check fails, so a null error after a success
    // is not dereferenced.
    EXPECT_TRUE(loaded->ad->canPresentFromRootViewController(root, &error)) << error->localizedDescription();
    format.present(*loaded->ad, root);
    runUntilIdle();
    EXPECT_EQ(root->presentedViewController(), controllers.back());
    // A second present is refused.
    format.present(*loaded->ad, root);
    runUntilIdle();
    TVXDismissPresenter(controllers.back());
    runUntilIdle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The first present gives willPresent, the refused second one gives "fail 18" while the ad
    // stays up, and the dismissal gives the last two.
    EXPECT_THAT(delegate->events, ElementsAre("willPresent", "fail 18", "willDismiss", "didDismiss"));
    // Compares pointers: the delegate must be handed the very wrapper the app loaded, not the
    // inner full-screen ad.
    for (const auto& ad : delegate->ads) EXPECT_EQ(ad, loaded->ad);
    tvx::setEventReporter(previousReporter);
    // Each use under the format's own name, on the ad's context.
    std::string n = format.name;
    // Five names against four events: the explicit canPresent check is logged too, while setting
    // the delegate and the two present calls add no entry of their own.
    EXPECT_THAT(usage->names, ElementsAre("-[" + n + " canPresentFromRootViewController:error:]",
                                          "-[" + n + " adWillPresentFullScreenContent:]",
                                          "-[" + n + " ad:didFailToPresentFullScreenContentWithError:]",
                                          "-[" + n + " adWillDismissFullScreenContent:]",
                                          "-[" + n + " adDidDismissFullScreenContent:]"));
    for (const auto& context : usage->contexts) EXPECT_EQ(context, loaded->ad->fullScreenAd()->context());
  }
}

// The app's delegate answers for the methods it implements: only those are called and logged. One
// that still answers for the unsupported did-present method gets the console line through the
// wrapper.
TEST_F(FullScreenFormatsTest, OnlyTheMethodsTheDelegateAnswersForAreCalledAndLogged) {
  for (const auto& format : allFormats()) {
    SCOPED_TRACE(format.name);
    auto loaded = load(format, 1);
    ASSERT_NE(loaded->ad, nullptr);
    auto delegate = std::make_shared<ContentDelegate>();
    // One method the forwarder passes on and the unsupported one; the will-present, failure and
    // will-dismiss calls must vanish without an event or a log.
    delegate->implemented = {"adDidDismissFullScreenContent:", "adDidPresentFullScreenContent:"};
    auto usage = std::make_shared<UsageLog>();
    auto previousReporter = tvx::setEventReporter(usage);
    loaded->ad->setFullScreenContentDelegate(delegate);
    // Cleared for each format, or the line left by the previous one would satisfy the check below.
    clearConsoleOutput();
    format.present(*loaded->ad, root);
    runUntilIdle();
    format.present(*loaded->ad, root);  // refused: a failure the delegate does not answer for
    runUntilIdle();
    TVXDismissPresenter(controllers.back());
    runUntilIdle();
    tvx::setEventReporter(previousReporter);
    EXPECT_THAT(delegate->events, ElementsAre("didDismiss"));
    // The did-present selector is answered for but not logged as usage; it shows up on the console
    // alone.
    EXPECT_THAT(usage->names, ElementsAre("-[" + std::string(format.name) + " adDidDismissFullScreenContent:]"));
    EXPECT_NE(consoleOutput().find("-adDidPresentFullScreenContent: is unsupported"), std::string::npos);
  }
}

TEST_F(FullScreenFormatsTest, LoadsWithoutAHandlerLogTheConsoleLineAndLoadNothing) {
  for (const auto& format : allFormats()) {
    for (bool fromString : {false, true}) {
      SCOPED_TRACE(std::string(format.name) + (fromString ? " ad string" : " ad unit"));
      clearConsoleOutput();
      if (fromString) {
        // The string is invalid as well, but the handler is checked first, so the console line
        // appears and no error 13 is produced.
        format.loadStringWithoutHandler("not an ad string");
      } else {
        format.loadWithoutHandler("/123/unit");
      }
      runUntilIdle();
      EXPECT_NE(consoleOutput().find("<Tavrix> Must provide a nonnull completion handler."), std::string::npos);
    }
  }
  // Checked once after all eight turns, four formats by two kinds of load: a single render or
  // request from any of them would fail here.
  EXPECT_TRUE(fakes->renders().empty());
  EXPECT_TRUE(endpoint().requests().empty());
}

TEST_F(FullScreenFormatsTest, AnInvalidAdStringFailsAsynchronouslyWithError13) {
  for (const auto& format : allFormats()) {
    SCOPED_TRACE(format.name);
    Loaded loaded;
    // Captures a local by reference, which works because the wait below lasts until the handler
    // has run or the test gives up.
    format.loadString("not an ad string", [&](std::shared_ptr<tvx::FullScreenFormat> ad, tvx::ErrorRef error) {
      loaded.ad = std::move(ad);
      loaded.error = std::move(error);
      ++loaded.calls;
    });
    // Still zero right after the call: the failure is posted to the main queue even though the
    // load was started there.
    EXPECT_EQ(loaded.calls, 0);
    ASSERT_TRUE(runUntil([&] { return loaded.calls > 0; }));
    EXPECT_EQ(loaded.ad, nullptr);
    ASSERT_NE(loaded.error, nullptr);
    EXPECT_EQ(loaded.error->code(), 13);
    EXPECT_EQ(loaded.error->localizedDescription(), "The ad string could not be loaded because it was invalid.");
  }
}

TEST_F(FullScreenFormatsTest, StackingIsGovernedByTheFormatsSetting) {
  // Set before the loads, because each ad takes its setting when it arrives. The app-open setting
  // is left alone, so the two can be told apart.
  tvx::setSetting(tvx::settings::BlockStackedInterstitialAndRewardedAds, true);
  auto formats = allFormats();
  auto interstitial = load(formats[0], 1)->ad;
  ASSERT_NE(interstitial, nullptr);
  formats[0].present(*interstitial, root);
  runUntilIdle();
  ASSERT_TRUE(controllers.back()->presented());

  // Loaded while the interstitial is on screen; stacking limits presenting, not loading.
  auto rewarded = load(formats[1], 2)->ad;
  auto appOpen = load(formats[3], 6)->ad;
  ASSERT_NE(rewarded, nullptr);
  ASSERT_NE(appOpen, nullptr);
  // With the interstitial-and-rewarded setting on, the rewarded ad gets true and the app-open ad,
  // read from its own setting, gets false.
  EXPECT_TRUE(rewarded->fullScreenAd()->blockStackedPresentation());
  EXPECT_FALSE(appOpen->fullScreenAd()->blockStackedPresentation());
  tvx::ErrorRef error;
  // Refused because this ad blocks stacking and the interstitial is still presented over the same
  // root.
  EXPECT_FALSE(rewarded->canPresentFromRootViewController(root, &error));
}

TEST_F(FullScreenFormatsTest, VerificationOptionsOfAFreshRewardedAdAreNilAndOfARewardedInterstitialEmpty) {
  auto formats = allFormats();
  auto rewarded = std::dynamic_pointer_cast<TVXRewardedAd>(load(formats[1], 2)->ad);
  auto rewardedInterstitial = std::dynamic_pointer_cast<TVXRewardedInterstitialAd>(load(formats[2], 4)->ad);
  ASSERT_NE(rewarded, nullptr);
  ASSERT_NE(rewardedInterstitial, nullptr);
  EXPECT_EQ(rewarded->serverSideVerificationOptions(), nullptr);
  auto options = rewardedInterstitial->serverSideVerificationOptions();
  ASSERT_NE(options, nullptr);
  // The second call returns the same object, not a new empty one each time.
  EXPECT_EQ(rewardedInterstitial->serverSideVerificationOptions(), options);
}

TEST_F(FullScreenFormatsTest, TheRewardedFormatsCallTheAppsRewardHandlerOncePerPresentation) {
  auto formats = allFormats();
  auto rewarded = std::dynamic_pointer_cast<TVXRewardedAd>(load(formats[1], 2)->ad);
  ASSERT_NE(rewarded, nullptr);
  // Taken right after its load, because the next load puts its own content at the back.
  auto rewardedContent = contents.back();
  auto rewardedInterstitial = std::dynamic_pointer_cast<TVXRewardedInterstitialAd>(load(formats[2], 4)->ad);
  ASSERT_NE(rewardedInterstitial, nullptr);
  auto rewardedInterstitialContent = contents.back();

  // The rewarded ad adds 1 and the rewarded interstitial 10, so the total tells which handler ran
  // and how often.
  int rewards = 0;
  rewarded->presentFromRootViewControllerUserDidEarnRewardHandler(root, [&] { ++rewards; });
  runUntilIdle();
  auto reward = std::make_shared<TVXAdReward>("coins", tvx::DecimalNumber(3));
  // The grant is posted twice within one presentation and must count once; a handler run for each
  // would give 2.
  for (int i = 0; i < 2; ++i) TVXPostNotification(TVXNotificationRewardDidGrant, rewardedContent, tvx::Dictionary{{"reward", tvx::Value(reward)}});
  runUntilIdle();
  EXPECT_EQ(rewards, 1);
  // Two ads are loaded by now, so the second entry from the end is the rewarded ad's controller.
  // It is dismissed to make way for the next presentation.
  TVXDismissPresenter(controllers[controllers.size() - 2]);
  runUntilIdle();

  rewardedInterstitial->presentFromRootViewControllerUserDidEarnRewardHandler(root, [&] { rewards += 10; });
  runUntilIdle();
  TVXPostNotification(TVXNotificationRewardDidGrant, rewardedInterstitialContent, tvx::Dictionary{{"reward", tvx::Value(reward)}});
  runUntilIdle();
  // One reward from each: 1 + 10. The first handler must not run again for the second ad's grant,
  // which would give 12.
  EXPECT_EQ(rewards, 11);
}

// The app's other delegates: an interstitial's app events, a rewarded ad's metadata changes, each
// with the wrapper as the ad; a delegate that is gone hears nothing.
struct OtherDelegates : TVXAppEventDelegate, TVXAdMetadataDelegate {
  bool respondsToSelector(std::string_view selector) const override {
    // Answers for this one app event selector; metadata changes need no such answer.
    return selector == "interstitialAd:didReceiveAppEvent:withInfo:";
  }
  void interstitialAdDidReceiveAppEventWithInfo(const std::shared_ptr<TVXInterstitialAd>& ad, const std::optional<std::string>& name,
                                                const std::optional<std::string>& info) override {
    // A missing string is written as "nil", which keeps it apart from an empty one.
    events.push_back("appEvent " + name.value_or("nil") + " " + info.value_or("nil"));
    ads.push_back(ad);
  }
  void adMetadataDidChange(const tvx::ObjectRef& ad) override {
    events.push_back("metadata");
    ads.push_back(ad);
  }
  std::vector<std::string> events;
  std::vector<tvx::ObjectRef> ads;
};

TEST_F(FullScreenFormatsTest, TheAdsEventsReachTheAppsDelegatesWithTheWrapperAsTheAd) {
  auto formats = allFormats();
  auto interstitial = std::dynamic_pointer_cast<TVXInterstitialAd>(load(formats[0], 1)->ad);
  ASSERT_NE(interstitial, nullptr);
  auto interstitialContent = contents.back();
  auto rewarded = std::dynamic_pointer_cast<TVXRewardedAd>(load(formats[1], 2)->ad);
  ASSERT_NE(rewarded, nullptr);
  auto rewardedContent = contents.back();

  auto others = std::make_shared<OtherDelegates>();
  auto content = std::make_shared<ContentDelegate>();
  interstitial->setAppEventDelegate(others);
  interstitial->setFullScreenContentDelegate(content);
  rewarded->setAdMetadataDelegate(others);
  EXPECT_EQ(rewarded->adMetadataDelegate(), others);
  // Each notification is posted on one ad's content, and that decides which wrapper's delegates
  // hear it.
  TVXPostNotification(TVXMainThreadNotificationAdDidReceiveAppEvent, interstitialContent,
                      tvx::Dictionary{{"name", "level"}, {"info", "3"}});
  TVXPostNotification(TVXMainThreadNotificationAdMetadataDidChange, rewardedContent);
  TVXPostNotification(TVXNotificationAdDidImpression, interstitialContent);
  TVXPostNotification(TVXNotificationAdDidClick, interstitialContent);
  runUntilIdle();
  // The app event comes from the interstitial and the metadata change from the rewarded ad, so the
  // shared recorder must show both, each with its own wrapper.
  EXPECT_THAT(others->events, ElementsAre("appEvent level 3", "metadata"));
  EXPECT_THAT(others->ads, ElementsAre(tvx::ObjectRef(interstitial), tvx::ObjectRef(rewarded)));
  EXPECT_THAT(content->events, ElementsAre("impression", "click"));
  for (const auto& ad : content->ads) EXPECT_EQ(ad, interstitial);

  // Drops the last strong reference to the delegate. The wrapper holds it weakly, so the
  // impression posted next finds nobody and has to pass without a crash.
  content.reset();
  TVXPostNotification(TVXNotificationAdDidImpression, interstitialContent);
  runUntilIdle();
}

TEST_F(FullScreenFormatsTest, ALoadStartedOffTheMainThreadAnswersOnIt) {
  std::shared_ptr<TVXRewardedAd> ad;
  std::atomic<int> calls{0};
  // Started directly here because load() would begin the load on the test's own thread.
  tvx::DispatchQueue::global()->async([&] {
    TVXRewardedAd::loadWithAdUnitID("/123/unit", TVXRequest::request(), [&](const std::shared_ptr<TVXRewardedAd>& a, const tvx::ErrorRef& e) {
      EXPECT_TRUE(tvx::isMainThread());
      EXPECT_EQ(e, nullptr);
      ad = a;
      ++calls;
    });
  });
  // Index 0, as no load came before this one; the call also waits until the background load has
  // reached the renderer.
  answerRender(0, 2);
  ASSERT_TRUE(runUntil([&] { return calls.load() > 0; }, 20));
  runUntilIdle();
  // Read after the queue has drained, so a second answer would be counted.
  EXPECT_EQ(calls.load(), 1);
  ASSERT_NE(ad, nullptr);
  EXPECT_EQ(ad->adUnitID(), std::optional<std::string>("/123/unit"));
}

TEST_F(FullScreenFormatsTest, TheConsoleInterstitialLoadDeliversAConsoleInterstitial) {
  std::shared_ptr<TVPInterstitialAd> ad;
  bool done = false;
  // This class is not in allFormats() and has its own load method, so it is loaded here by hand.
  TVPInterstitialAd::loadWithVarnelAdUnitID("/123/unit", nullptr, [&](const std::shared_ptr<TVPInterstitialAd>& a, const tvx::ErrorRef&) {
    ad = a;
    done = true;
  });
  answerRender(0, 1);
  ASSERT_TRUE(runUntil([&] { return done; }, 20));
  ASSERT_NE(ad, nullptr);
  // The description names the derived class, which shows that the handler got a TVPInterstitialAd
  // and not a plain TVXInterstitialAd.
  EXPECT_EQ(ad->description(), "<TVPInterstitialAd>");
  EXPECT_EQ(ad->adUnitID(), std::optional<std::string>("/123/unit"));
}

}  // namespace
