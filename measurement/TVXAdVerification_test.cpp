/*
 * Exercises the factory, both monitors, the reporter and the app-facing measurement object with
 * web pages and the measurement SDK's test hooks. A typical test loads a page, creates a monitor
 * for the fixture's ad, posts notifications with that ad as sender and drains the main queue.
 * Results are read from the SDK's sessions, services and journal, from the event names the page
 * recorded, and from the error events. The order matters: handlers run on the main queue, so a
 * test that looks before draining it would miss their effects.
 */
#include "measurement/TVXAdVerification.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TavrixMobileAds/TVXDisplayAdMeasurement.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXPresenting.h"
#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXAdVerificationMonitor.h"
#include "measurement/TVXAdVerificationNativeMonitor.h"
#include "measurement/TVXAdVerificationReporter.h"
#include "platform/foundation/Console.h"
#include "platform/uikit/Window.h"
#include "testing/Creatives.h"
#include "testing/EventRecorder.h"
#include "testing/ScriptPageTest.h"
#include "web/TVXFullScreenAdViewController.h"
#include "web/TVXWebAdView.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tvx::om::SDK;
using tvx::testing::EventRecorder;
using Purpose = tvx::om::FriendlyObstructionPurpose;

// Spelled out rather than taken from a constant, so the tests also pin the name the monitors
// listen for.
constexpr char kImpression[] = "com.tavrix.ad.impression.did";

// The ad the monitors listen to.
class Ad : public tvx::Object {};

class TVXAdVerificationTest : public tvx::testing::ScriptPageTest {
 protected:
  void SetUp() override {
    ScriptPageTest::SetUp();
    tvx::testing::serveCreatives(server());
    ad = std::make_shared<Ad>();
  }
  // A web ad view showing the creative that records what the page receives.
  std::shared_ptr<TVXWebAdView> loadedAdView() {
    auto view = TVXWebAdView::create(tvx::Rect(0, 0, 320, 50), TVXEventContext::rootContext());
    bool done = false;
    view->loadURL(pageURL("/creatives/event_recorder.html"), [&](const tvx::ErrorRef& e) {
      EXPECT_FALSE(e);
      done = true;
    });
    // The callback writes to a local, so the helper must wait here before it goes out of scope.
    EXPECT_TRUE(runUntil([&] { return done; }));
    return view;
  }
  std::vector<std::string> receivedNames(const std::shared_ptr<TVXWebAdView>& view) {
    // Events are evaluated asynchronously; draining first lets those already sent reach the page
    // before its list is read.
    runUntilIdle();
    bool done = false;
    std::vector<std::string> names;
    view->webViewController()->webView()->evaluateJavaScript(
        "window.received.map(function(e){return e.name;})", [&](const tvx::Value& v, const tvx::ErrorRef&) {
          for (const auto& name : v.arrayValue()) names.push_back(name.stringValue());
          done = true;
        });
    EXPECT_TRUE(runUntil([&] { return done; }));
    return names;
  }
  void post(const std::string& name, const tvx::ObjectRef& sender, tvx::Value userInfo = tvx::Value()) {
    TVXNotificationCenter::sharedInstance()->postNotificationName(name, sender, std::move(userInfo));
    // Handlers are queued to main, so their effects are there only after this.
    runUntilIdle();
  }
  // The journal entries of one session or service, without its tag.
  static std::vector<std::string> journalOf(const std::string& tag) {
    std::vector<std::string> out;
    for (const auto& entry : SDK::journalForTesting()) {
      // The added space keeps session#1 from matching session#10; for "session#1 start" the result
      // is "start".
      if (entry.rfind(tag + " ", 0) == 0) out.push_back(entry.substr(tag.size() + 1));
    }
    return out;
  }
  std::shared_ptr<TVXAdVerificationMonitor> monitor(const std::shared_ptr<TVXWebAdView>& view, const std::string& adType,
                                                    const tvx::ViewRef& obstruction = nullptr, bool service = false,
                                                    int64_t mediaType = 0) {
    return TVXAdVerificationMonitor::create(ad, view, obstruction, mediaType, "https://content.example/page", 1, adType,
                                            service);
  }
  std::shared_ptr<Ad> ad;
};

TEST_F(TVXAdVerificationTest, FactoryActivatesTheServiceAndNamesThePartner) {
  // The SDK is inactive until the factory is first asked for, so asking is what activates it.
  EXPECT_FALSE(SDK::shared().isActive());
  auto factory = TVXAdVerification::sharedInstance();
  ASSERT_TRUE(factory);
  EXPECT_TRUE(SDK::shared().isActive());
  EXPECT_EQ(factory->partner()->name(), "Tavrix");
  EXPECT_EQ(factory->partner()->versionString(), "zeph-sdk-i-v11.8.0");
  EXPECT_EQ(factory->OMIDVersion(), tvx::om::kVersionString);
  EXPECT_EQ(TVXAdVerification::sharedInstance(), factory);

  // Removing the version now has no effect, though the next test shows that a factory could not be
  // made without one.
  SDK::setVersionStringForTesting(std::nullopt);
  EXPECT_EQ(TVXAdVerification::sharedInstance(), factory) << "made once";
}

TEST_F(TVXAdVerificationTest, NoFactoryWithoutAServiceVersion) {
  SDK::setVersionStringForTesting(std::nullopt);
  EXPECT_FALSE(TVXAdVerification::sharedInstance());
  EXPECT_FALSE(SDK::shared().isActive());
  // The earlier failure is not remembered: once a version exists, the same call makes the factory.
  SDK::setVersionStringForTesting("1.5.2");
  EXPECT_TRUE(TVXAdVerification::sharedInstance());
}

TEST_F(TVXAdVerificationTest, ConfigurationValues) {
  using namespace tvx::om;
  struct Case {
    int64_t mediaType;
    uint64_t impressionType;
    const char* adType;
    CreativeType creative;
    ImpressionType impression;
    Owner impressionOwner;
    Owner mediaOwner;
  };
  // Media type 1 leaves all four values to JavaScript, even for a native ad. In the other rows the
  // impression type decides between OnePixel, BeginToRender and Other, here for 1, 2 and 7, and
  // the native ad type changes the creative type and gives the impression to the native side.
  const Case cases[] = {
      {1, 1, "banner", CreativeType::DefinedByJavaScript, ImpressionType::DefinedByJavaScript, Owner::JavaScript, Owner::JavaScript},
      {1, 2, "native", CreativeType::DefinedByJavaScript, ImpressionType::DefinedByJavaScript, Owner::JavaScript, Owner::JavaScript},
      {0, 1, "banner", CreativeType::HtmlDisplay, ImpressionType::OnePixel, Owner::JavaScript, Owner::None},
      {0, 2, "interstitial", CreativeType::HtmlDisplay, ImpressionType::BeginToRender, Owner::JavaScript, Owner::None},
      {2, 7, "banner", CreativeType::HtmlDisplay, ImpressionType::Other, Owner::JavaScript, Owner::None},
      {0, 1, "native", CreativeType::NativeDisplay, ImpressionType::OnePixel, Owner::Native, Owner::None},
  };
  for (const Case& c : cases) {
    auto v = TVXAdVerification::configurationValues(c.mediaType, c.impressionType, c.adType);
    SCOPED_TRACE(std::to_string(c.mediaType) + " " + std::to_string(c.impressionType) + " " + c.adType);
    EXPECT_EQ(v.creativeType, c.creative);
    EXPECT_EQ(v.impressionType, c.impression);
    EXPECT_EQ(v.impressionOwner, c.impressionOwner);
    EXPECT_EQ(v.mediaEventsOwner, c.mediaOwner);
  }
}

TEST_F(TVXAdVerificationTest, EachFailedStepGivesNoSessionAndItsErrorEvent) {
  auto view = TVXWebAdView::create(tvx::Rect(0, 0, 320, 50), TVXEventContext::rootContext());
  auto factory = TVXAdVerification::sharedInstance();
  // One failure per stage of building a session; each has its own message, so the error event
  // tells where it stopped.
  const std::pair<SDK::Step, const char*> cases[] = {
      {SDK::Step::Context, "Error while creating OMID session context. Error: "},
      {SDK::Step::Configuration, "Error while creating OMID configuration. Error: "},
      {SDK::Step::Session, "Error while creating OMID ad session. Error: "},
  };
  for (const auto& [step, message] : cases) {
    // Made anew for each stage, so an earlier stage's error cannot satisfy this one.
    EventRecorder events;
    SDK::failForTesting(step);
    EXPECT_FALSE(factory->adSessionForWebViewController(view->webViewController(), 0, std::nullopt, 1, "banner"));
    SDK::failForTesting(step, false);
    events.settle();
    EXPECT_THAT(events.errorMessages(), ElementsAre(HasSubstr(message)));
  }
  auto session = factory->adSessionForWebViewController(view->webViewController(), 0, "https://c.example/", 2, "banner");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->context()->webView(), view->webViewController()->webView());
  EXPECT_FALSE(session->context()->isJavaScriptWebView());
  EXPECT_EQ(session->context()->contentURL(), "https://c.example/");
  EXPECT_TRUE(session->configuration()->isolateVerificationScripts);
  // The native ad type gives a JavaScript web view context, where the banner above gives a plain
  // one.
  EXPECT_EQ(factory->adSessionForWebViewController(view->webViewController(), 0, std::nullopt, 2, "native")
                ->context()
                ->isJavaScriptWebView(),
            true);
}

TEST_F(TVXAdVerificationTest, BannerSessionIsBegunFedAndEnded) {
  // Long enough to see the controller outlive the session, short enough to see it go within the
  // test.
  tvx::setSetting(tvx::settings::OMIDWebViewDeallocateTimeoutInterval, 0.2);
  auto view = loadedAdView();
  auto m = monitor(view, "banner");
  // Weak, as a strong reference would keep the controller from ever expiring below.
  std::weak_ptr<TVXWebViewController> controller = view->webViewController();

  // Registrations are bound to one sender, so the same notification from another ad must begin
  // nothing.
  post(TVXNotificationAdAttachedToFormat, std::make_shared<Ad>());
  EXPECT_TRUE(tvx::om::AdSession::sessionsForTesting().empty()) << "another ad's attachment";
  post(TVXNotificationAdAttachedToFormat, ad);
  post(kImpression, ad);
  // The second attachment comes after attachment and impression have both asked for a session;
  // still only one is made.
  post(TVXNotificationAdAttachedToFormat, ad);
  ASSERT_EQ(tvx::om::AdSession::sessionsForTesting().size(), 1u);
  auto session = tvx::om::AdSession::sessionsForTesting()[0];
  EXPECT_EQ(session->state(), tvx::om::AdSession::State::Started);
  EXPECT_EQ(session->mainAdView(), view);
  EXPECT_EQ(session->configuration()->creativeType, tvx::om::CreativeType::HtmlDisplay);
  EXPECT_EQ(session->context()->partner()->name(), "Tavrix");
  EXPECT_THAT(receivedNames(view), ::testing::IsSupersetOf({"onSdkLoaded", "onSdkImpression"}));

  // The view goes too, so that the controller's life depends on the delayed release in
  // endAdSession.
  view.reset();
  m.reset();
  runUntilIdle();
  // The main view follows the start because it is set once the session has begun.
  EXPECT_THAT(journalOf("session#1"), ElementsAre("create", "start", "mainAdView", "finish"));
  EXPECT_TRUE(controller.lock()) << "the script may still send its last events";
  EXPECT_TRUE(runUntil([&] { return controller.expired(); }));
}

TEST_F(TVXAdVerificationTest, AnImpressionBeforeTheAttachmentBeginsOnce) {
  auto view = loadedAdView();
  auto m = monitor(view, "banner");
  // The impression begins the session itself. The later attachment finds it begun and adds neither
  // a session nor a second impression event.
  post(kImpression, ad);
  post(TVXNotificationAdAttachedToFormat, ad);
  EXPECT_EQ(tvx::om::AdSession::sessionsForTesting().size(), 1u);
  std::vector<std::string> names = receivedNames(view);
  EXPECT_EQ(std::count(names.begin(), names.end(), "onSdkImpression"), 1);
}

TEST_F(TVXAdVerificationTest, InterstitialDeclaresItsCloseButton) {
  auto view = loadedAdView();
  auto controller = TVXFullScreenAdViewController::create(view, TVXEventContext::rootContext());
  // The close button is given at creation, so it is declared when the session begins, with the
  // general purpose and reason checked below.
  auto m = monitor(view, "interstitial", controller->closeButton());
  post(kImpression, ad);
  auto session = m->adVerificationReporter()->adSession();
  ASSERT_TRUE(session);
  ASSERT_EQ(session->friendlyObstructions().size(), 1u);
  EXPECT_EQ(session->friendlyObstructions()[0].view.lock(), controller->closeButton());
  EXPECT_EQ(session->friendlyObstructions()[0].purpose, Purpose::Other);
  EXPECT_EQ(session->friendlyObstructions()[0].detailedReason, "Other");
  EXPECT_THAT(receivedNames(view), ::testing::IsSupersetOf({"onSdkLoaded", "onSdkImpression"}));
  m.reset();
  runUntilIdle();
  // The obstruction has to stand between create and start; declared later, the session would start
  // without knowing it.
  EXPECT_THAT(journalOf("session#1"), ElementsAre("create", "obstruction 3 Other", "start", "mainAdView", "finish"));
}

TEST_F(TVXAdVerificationTest, ExpandedViewsAreMeasuredWhileTheirPresentersShow) {
  auto view = loadedAdView();
  auto m = monitor(view, "banner");
  post(TVXNotificationAdAttachedToFormat, ad);
  auto session = m->adVerificationReporter()->adSession();
  ASSERT_TRUE(session);

  auto expanded = TVXWebAdView::create(tvx::Rect(0, 0, 390, 844), TVXEventContext::rootContext());
  auto presenter = TVXFullScreenAdViewController::create(expanded, TVXEventContext::rootContext());
  // The presenter made next is a plain object without a close button, so of the two expansions
  // only the outer one declares an obstruction.
  auto inner = tvx::View::create(tvx::Rect(0, 0, 100, 100));
  auto innerPresenter = std::make_shared<Ad>();
  // Both keys are needed; with one missing the stack and the measured view stay as they were.
  post(TVXNotificationAdVerificationTrackExpandView, ad, tvx::Dictionary{{"newMonitoredView", tvx::ObjectRef(expanded)}});
  EXPECT_EQ(session->mainAdView(), view) << "no presenter, no change";
  post(TVXNotificationAdVerificationTrackExpandView, ad,
       tvx::Dictionary{{"newMonitoredView", tvx::ObjectRef(expanded)}, {"presenter", tvx::ObjectRef(presenter)}});
  post(TVXNotificationAdVerificationTrackExpandView, ad,
       tvx::Dictionary{{"newMonitoredView", tvx::ObjectRef(inner)}, {"presenter", tvx::ObjectRef(innerPresenter)}});
  EXPECT_EQ(session->mainAdView(), inner);
  ASSERT_EQ(session->friendlyObstructions().size(), 1u);
  EXPECT_EQ(session->friendlyObstructions()[0].view.lock(), presenter->closeButton());
  EXPECT_EQ(session->friendlyObstructions()[0].purpose, Purpose::CloseAd);
  EXPECT_EQ(session->friendlyObstructions()[0].detailedReason, "Close button");

  // The stack is view, expanded, inner; the top entry's dismissal uncovers expanded.
  post(TVXNotificationPresenterDidDismiss, innerPresenter);
  EXPECT_EQ(session->mainAdView(), expanded);
  // The same view and presenter make a new entry with its own registration, since the once-only
  // rule holds per entry.
  post(TVXNotificationAdVerificationTrackExpandView, ad,
       tvx::Dictionary{{"newMonitoredView", tvx::ObjectRef(inner)}, {"presenter", tvx::ObjectRef(innerPresenter)}});
  // Three entries again; stopping the middle one takes inner with it and leaves the size at 1.
  post(TVXNotificationPresenterDidDismiss, presenter);
  EXPECT_EQ(session->mainAdView(), view) << "a lower presenter's dismissal drops every view above it";
  EXPECT_EQ(m->adVerificationReporter()->monitoredViews().size(), 1u);
}

TEST_F(TVXAdVerificationTest, AnEndedExpandedViewIsDroppedAtAPresenterEnd) {
  auto view = loadedAdView();
  auto m = monitor(view, "banner");
  post(TVXNotificationAdAttachedToFormat, ad);
  auto expanded = tvx::View::create(tvx::Rect(0, 0, 10, 10));
  auto presenter = std::make_shared<Ad>();
  post(TVXNotificationAdVerificationTrackExpandView, ad,
       tvx::Dictionary{{"newMonitoredView", tvx::ObjectRef(expanded)}, {"presenter", tvx::ObjectRef(presenter)}});
  // The reporter's references are weak, so this ends the view while its entry stays on the stack
  // and its presenter is not dismissed.
  expanded.reset();
  // The sender is unrelated to the ad: the clean-up listens to all presenters and then looks for
  // ended views itself.
  post(TVXNotificationPresenterDidDeallocate, std::make_shared<Ad>());
  EXPECT_EQ(m->adVerificationReporter()->currentMonitoredView(), view);
}

TEST_F(TVXAdVerificationTest, AReplacedSessionIsFinishedBeforeTheNewOneStarts) {
  EventRecorder events;
  auto view = loadedAdView();
  // Made directly, without a monitor, whose once-only start would stop the second begin.
  auto reporter = TVXAdVerificationReporter::create(view->webViewController(), 0, nullptr, std::nullopt, 1, "banner", false);
  reporter->beginAdSession();
  reporter->beginAdSession();
  // The whole journal is compared, so the first session's finish must precede even the creation of
  // the second.
  EXPECT_THAT(SDK::journalForTesting(), ElementsAre("activate", "session#1 create", "session#1 start", "session#1 finish",
                                                    "session#2 create", "session#2 start"));
  events.settle();
  EXPECT_THAT(events.errorMessages(), ElementsAre(HasSubstr("Ad session already exists. Current ad session: ")));
  reporter->endAdSession();
  // The first end cleared the session pointer, so this one returns early.
  reporter->endAdSession();
  EXPECT_EQ(journalOf("session#2").back(), "finish");
}

TEST_F(TVXAdVerificationTest, TheJavaScriptSessionService) {
  auto view = loadedAdView();
  auto controller = TVXFullScreenAdViewController::create(view, TVXEventContext::rootContext());
  // True selects the service in place of a native session; the close button is then declared to
  // the service.
  auto m = monitor(view, "interstitial", controller->closeButton(), true);
  post(kImpression, ad);
  EXPECT_TRUE(tvx::om::AdSession::sessionsForTesting().empty());
  auto services = tvx::om::JavaScriptSessionService::servicesForTesting();
  ASSERT_EQ(services.size(), 1u);
  EXPECT_TRUE(services[0]->isHTMLAdView());
  EXPECT_FALSE(services[0]->adView()) << "a web ad's measured view is not passed to the service";
  ASSERT_EQ(services[0]->friendlyObstructions().size(), 1u);
  EXPECT_THAT(receivedNames(view), ::testing::IsSupersetOf({"onSdkLoaded", "onSdkImpression"}));

  // Recording starts only now, so the one error expected is the teardown's.
  EventRecorder events;
  SDK::failForTesting(SDK::Step::ServiceTearDown);
  std::weak_ptr<TVXWebViewController> webViewController = view->webViewController();
  view.reset();
  controller.reset();
  m.reset();
  // Even a failed teardown runs its completion, which frees the controller; without that the page
  // would be kept for good.
  EXPECT_TRUE(runUntil([&] { return webViewController.expired(); }));
  events.settle();
  EXPECT_THAT(events.errorMessages(), ElementsAre(HasSubstr("Failed to tear down JavaScript session service. Error: ")));
}

TEST_F(TVXAdVerificationTest, WithoutTheFactoryTheCreativeStillHearsTheEvents) {
  tvx::setSetting(tvx::settings::OMIDEnabled, false);
  auto view = loadedAdView();
  auto m = monitor(view, "banner");
  // No session can be made, yet the events arrive, as they go through the web view controller and
  // not through the session.
  post(kImpression, ad);
  EXPECT_TRUE(tvx::om::AdSession::sessionsForTesting().empty());
  EXPECT_THAT(receivedNames(view), ::testing::IsSupersetOf({"onSdkLoaded", "onSdkImpression"}));
}

TEST_F(TVXAdVerificationTest, CustomNativeAdIsMeasuredOnceStartedInItsVerificationPage) {
  auto page = loadedAdView();
  auto m = TVXAdVerificationNativeMonitor::create(ad, page->webViewController(), "Custom Partner", std::nullopt, 2,
                                                  "native", false, 0);
  auto factory = TVXAdVerification::sharedInstance();
  EXPECT_EQ(factory->partner()->name(), "Custom Partner");
  EXPECT_EQ(factory->partner()->versionString(), "zeph-sdk-i-v11.8.0");

  // The skip flag holds the attachment back, so the app's own start is what begins the session.
  post(TVXNotificationAdAttachedToFormat, ad, tvx::Dictionary{{"skipStartingAdSession", true}});
  EXPECT_TRUE(tvx::om::AdSession::sessionsForTesting().empty());
  TVXDisplayAdMeasurement measurement(ad, 0, TVXEventContext::rootContext());
  tvx::startConsoleCapture();
  // The first round begins the session. The second also succeeds without an error but logs a
  // notice, leaving one session.
  for (int i = 0; i < 2; ++i) {
    tvx::ErrorRef error;
    EXPECT_TRUE(measurement.startWithError(&error));
    EXPECT_FALSE(error);
    runUntilIdle();
  }
  EXPECT_THAT(tvx::consoleCapturedOutput(),
              HasSubstr("<Tavrix> Open measurement has started for this native custom template ad already."));
  tvx::stopConsoleCapture();
  ASSERT_EQ(tvx::om::AdSession::sessionsForTesting().size(), 1u);
  auto session = tvx::om::AdSession::sessionsForTesting()[0];
  EXPECT_TRUE(session->context()->isJavaScriptWebView());
  EXPECT_EQ(session->context()->partner()->name(), "Custom Partner");
  EXPECT_EQ(session->configuration()->creativeType, tvx::om::CreativeType::NativeDisplay);
  EXPECT_EQ(session->configuration()->impressionOwner, tvx::om::Owner::Native);

  auto adView = tvx::View::create(tvx::Rect(0, 0, 300, 250));
  measurement.setView(adView);
  runUntilIdle();
  // The key is there but the value is not a view, so the kind check drops it and the earlier view
  // stays.
  post(TVXNotificationNativeAdDidSetMeasurementView, ad, tvx::Dictionary{{"view", "not a view"}});
  EXPECT_EQ(session->mainAdView(), adView);

  // The session already runs, so the impression only adds its two events. The click is posted but
  // has no handler with media type 0.
  post(kImpression, ad);
  post("com.tavrix.mt.ad.click.record.did", ad);
  EXPECT_THAT(receivedNames(page), ElementsAre("onSdkLoaded", "onSdkImpression")) << "clicks only for media type 1";
  m.reset();
  runUntilIdle();
  EXPECT_EQ(session->state(), tvx::om::AdSession::State::Finished);
}

TEST_F(TVXAdVerificationTest, NativeVideoThroughTheService) {
  auto page = loadedAdView();
  auto m = TVXAdVerificationNativeMonitor::create(ad, page->webViewController(), std::nullopt, std::nullopt, 1, "native",
                                                  true, 1);
  auto view = tvx::View::create(tvx::Rect(0, 0, 300, 250));
  // Tracking a view is enough by itself: no attachment is posted, and the view goes to the service
  // obtained when the monitor was created.
  post(TVXNotificationNativeAdDidTrackView, ad, tvx::Dictionary{{"view", tvx::ObjectRef(view)}});
  auto services = tvx::om::JavaScriptSessionService::servicesForTesting();
  ASSERT_EQ(services.size(), 1u);
  EXPECT_FALSE(services[0]->isHTMLAdView());
  EXPECT_EQ(services[0]->adView(), view) << "a native ad's measured view goes to the service";
  // Media type 1 registers the click handler. Without an impression no loading event comes first,
  // so the page holds just the click.
  post("com.tavrix.mt.ad.click.record.did", ad);
  EXPECT_THAT(receivedNames(page), ElementsAre("onSdkAdUserInteractionClick"));

  // The app cannot drive a video ad's measurement.
  int posts = 0;
  auto observers = std::make_shared<TVXObserverCollection>();
  observers->addObserverForName("", ad, nullptr, [&](const tvx::Notification&) { ++posts; });
  TVXDisplayAdMeasurement measurement(ad, 1, TVXEventContext::rootContext());
  tvx::ErrorRef error;
  // Media type 1 is refused with an error here, while the custom native ad with 0 was allowed to
  // start.
  EXPECT_FALSE(measurement.startWithError(&error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), TVXErrorDomainInternal);
  EXPECT_EQ(error->code(), 22);
  EXPECT_EQ(error->localizedDescription(), "Open measurement for video ads is handled internally by the SDK.");
  measurement.setView(view);
  EXPECT_EQ(posts, 0);
}

TEST_F(TVXAdVerificationTest, NativeMonitorWithoutAPageBeginsNothing) {
  EventRecorder events;
  auto m = TVXAdVerificationNativeMonitor::create(ad, nullptr, std::nullopt, std::nullopt, 1, "native", false, 0);
  // The monitor can be created without a controller; the attachment then stops at the null check,
  // which posts the error before the reporter is reached.
  post(TVXNotificationAdAttachedToFormat, ad);
  EXPECT_TRUE(tvx::om::AdSession::sessionsForTesting().empty());
  events.settle();
  EXPECT_THAT(events.errorMessages(), ElementsAre("Web view controller must exist, before ad session begins."));
}

}  // namespace
