/*
 * Exercises the MRAID and expand monitors from both ends: a creative served by the test server
 * calls its mraid object, and the tests check what the page then reports and where the native
 * views have gone. A page's report comes back as a notification whose JSON the fixture appends to
 * one list, and the tests run the loop until the wanted entry is there. Entries stay in that list
 * until a test clears it, so a wait for a later event has to start from an index or after a clear.
 * Some tests use no page and call the monitors, presenters or property parser directly. The last
 * test stands apart from the fixture and checks only frame arithmetic.
 */
#include "web/TVXMRAIDActionMonitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "core/TVXApplication.h"
#include "formats/TVXIntermission.h"
#include "foundation/TVXActionNames.h"
#include "foundation/TVXApplicationStateEvents.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "foundation/TVXWindowHelpers.h"
#include "measurement/TVXViewVisibilityMonitor.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/MessageComposeViewController.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsDefaults.h"
#include "testing/Creatives.h"
#include "testing/EventRecorder.h"
#include "testing/KeyWindow.h"
#include "testing/ScriptPageTest.h"
#include "web/TVXExpandActionMonitor.h"
#include "web/TVXFullScreenAdViewController.h"
#include "web/TVXMRAIDResizePresenter.h"
#include "web/TVXMRAIDResizeProperties.h"
#include "web/TVXPresentation.h"
#include "web/TVXSwappableView.h"
#include "web/TVXWebAdView.h"

namespace {

// The notification under which a creative's report arrives; its JSON text is under "parameters",
// then "json".
constexpr char kReportAction[] = "com.tavrix.ad.action.received.creativeReport";

// One inline MRAID ad: its web ad view inside a swappable banner view placed at (35, 100) in
// the root view, with the MRAID and expand monitors the renderers attach.
struct Banner {
  // Supplies the event context and the root view controller, and is the object the tests filter on
  // for click and unload notifications.
  std::shared_ptr<TVXAdContent> ad;
  std::shared_ptr<TVXWebAdView> view;
  // The view's home. While the ad is resized or expanded in one part, the web view leaves it and a
  // snapshot stands in, so the tests use view->superview() == swappable as the sign that the
  // banner is whole again.
  std::shared_ptr<TVXSwappableView> swappable;
  std::shared_ptr<TVXExpandActionMonitorConfiguration> configuration;
  // Null when makeBanner is told to leave the MRAID monitor out, and in the bare Banner made from
  // a view alone.
  std::shared_ptr<TVXMRAIDActionMonitor> mraid;
  std::shared_ptr<TVXExpandActionMonitor> expand;
};

// Gives a test a key window with a root controller, a server with the creatives and the MRAID
// script, and the growing list of reports. Tests build their ads with makeBanner, load a page with
// load and read the outcome with waitFor.
class MRAIDTest : public tvx::testing::ScriptPageTest {
 protected:
  void SetUp() override {
    ScriptPageTest::SetUp();
    TVXInstallMRAIDActionMonitorFactory();  // the test reset cleared the one of start-up
    tvx::testing::serveCreatives(server());
    tvx::testing::serveMRAIDScript(server());
    routeHostToServer(tvx::kSettingsAdServerHost);
    // The results of these three calls are dropped; they are made so that the shared objects exist
    // before a test creates its ad.
    TVXApplication::sharedInstance();
    TVXApplicationStateEvents::sharedInstance();
    TVXIntermission::sharedInstance();
    auto keyWindow = tvx::testing::makeKeyWindow();
    scene = keyWindow.scene;
    window = keyWindow.window;
    root = keyWindow.root;
    // Listens to reports from any object, so both parts of a two-part expansion and successive
    // banners of one test write to the same list. Tests tell them apart by a key such as "part",
    // by an index or by clearing the list.
    observers->addObserverForName(kReportAction, TVXObserverCollection::allObjects(), nullptr,
                                  [this](const tvx::Notification& n) {
                                    tvx::Value parameters = n.userInfo.dictionaryValue().count("parameters")
                                                                ? n.userInfo.dictionaryValue().at("parameters")
                                                                : tvx::Value();
                                    std::string json = parameters.dictionaryValue().count("json")
                                                           ? parameters.dictionaryValue().at("json").stringValue()
                                                           : std::string();
                                    // A report without "parameters" or "json" is still appended,
                                    // so indexes count arrivals, not well-formed reports.
                                    reports.push_back(TVXJSONDeserializeDictionary(json));
                                  });
  }

  // Builds the ad in dependency order: the web view, the swappable view around it, the
  // configuration both monitors share, then the monitors. With inWindow false the swappable view
  // is left without a superview, and the caller adds it later. The default protection is made anew
  // at each call, so two banners don't share one.
  Banner makeBanner(bool inWindow = true, bool customCloseBlocked = false,
                    std::shared_ptr<TVXClickProtection> protection = TVXClickProtection::create(),
                    bool withMRAIDMonitor = true) {
    Banner b;
    b.ad = std::make_shared<TVXAdContent>(TVXEventContext::create());
    b.ad->rootViewControllerProvider()->updateViewController(root);
    auto configuration = std::make_shared<TVXWebViewConfiguration>();
    configuration->setMRAIDURLString(TVXSettings::sharedInstance()->stringForKey(TVXSettingsKeyBannerMRAIDURLString));
    b.view = TVXWebAdView::create(tvx::Rect(0, 0, 320, 50), configuration, b.ad->context());
    b.swappable = TVXSwappableView::create(b.view, b.ad->context());
    // The tests count from this frame: a resize with zero offset lands at (35, 100), and the
    // reported position is 35, 100, 320, 50.
    b.swappable->setFrame(tvx::Rect(35, 100, 320, 50));
    if (inWindow) root->view()->addSubview(b.swappable);
    b.configuration = TVXExpandActionMonitorConfiguration::createWithSwappableView(b.swappable, b.swappable,
                                                                                   customCloseBlocked, protection, {});
    if (withMRAIDMonitor) {
      // The ad also serves as the source of visibility messages. The exposure test creates its
      // visibility monitor with the same ad, which is how its samples reach this monitor.
      b.mraid = TVXMRAIDActionMonitor::create(b.ad, b.ad, b.view, b.configuration);
      b.ad->addMonitor(b.mraid);
    }
    b.expand = TVXExpandActionMonitor::create(b.ad, b.view, b.view, b.configuration);
    b.ad->addMonitor(b.expand);
    return b;
  }

  // Loads creatives/mraid/<name> (a fragment may carry its options).
  void load(const Banner& b, const std::string& name) { b.view->loadURL(pageURL("/creatives/mraid/" + name), nullptr); }

  // Waits for a report with event `event` (and `key` == `value` when given); its index.
  std::optional<size_t> waitFor(const std::string& event, const std::string& key = "", const std::string& value = "",
                                size_t from = 0) {
    // Keeps the first match at or after `from`, and stays empty if the wait ends without one, so
    // callers assert before they dereference it. A match that was already in the list ends the
    // wait at once: to see a second "expanded", pass an index past the first. An index is
    // returned, not a reference, because later reports may reallocate the vector.
    std::optional<size_t> found;
    runUntil([&] {
      for (size_t i = from; i < reports.size(); i++) {
        if (str(reports[i], "event") == event && (key.empty() || str(reports[i], key) == value)) {
          found = i;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // Counts what has arrived so far and does not wait. To show that something did not happen, let
  // the loop run idle first.
  size_t countReports(const std::string& event) const {
    return static_cast<size_t>(std::count_if(reports.begin(), reports.end(), [&](const tvx::Value& r) { return str(r, "event") == event; }));
  }
  // A missing key or a value that is not a string gives an empty string, so a malformed report
  // fails the comparison in the test instead of stopping it.
  static std::string str(const tvx::Value& v, const std::string& key) {
    auto& d = v.dictionaryValue();
    auto it = d.find(key);
    return it == d.end() ? std::string() : it->second.isString() ? it->second.stringValue() : std::string();
  }
  // A missing key gives NaN, which equals nothing, not even itself. An expectation of 0 therefore
  // fails when the page left the number out, where a default of 0 would have passed.
  static double num(const tvx::Value& v, const std::string& key) {
    auto& d = v.dictionaryValue();
    auto it = d.find(key);
    return it == d.end() ? std::nan("") : it->second.doubleValue(std::nan(""));
  }
  // Wraps a view that has no banner around it so that seen() can take it; the other fields stay
  // null.
  static Banner b(const std::shared_ptr<TVXWebAdView>& view) {
    Banner banner;
    banner.view = view;
    return banner;
  }
  // Reads the page's own record of the native messages it received, in order and with repeats. It
  // shows what reached the script, even for messages the page does not report.
  std::vector<std::string> seen(const Banner& b) {
    std::vector<std::string> out;
    const tvx::Value names = evaluateInWebView(b.view->webViewController()->webView(), "window.tvxSeen");
    for (const auto& v : names.arrayValue()) {
      out.push_back(v.stringValue());
    }
    return out;
  }
  // Null both when nothing is presented and when root presents another kind of controller.
  std::shared_ptr<TVXFullScreenAdViewController> presentedController() {
    return std::dynamic_pointer_cast<TVXFullScreenAdViewController>(root->presentedViewController());
  }
  // The options of a creative, as its URL's fragment.
  static std::string json(const tvx::Dictionary& d) {
    // Percent-encodes what is not a letter, digit, "-", "_" or ".", so quotes, braces, "#" and "&"
    // can't end or split the fragment. The percent sign is encoded too, which makes nesting work:
    // "{" becomes "%7B", and when that URL is itself an option it becomes "%257B". One decoding by
    // the outer page gives back the inner URL with its own fragment still encoded.
    std::string text = tvx::writeJSON(tvx::Value(d)).value_or("{}");
    std::string out;
    // The bytes are taken as unsigned because std::isalnum is undefined for negative values, which
    // plain char may give for bytes above 127.
    for (unsigned char c : text) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
        out += static_cast<char>(c);
      } else {
        // Holds the percent sign, two hexadecimal digits and the terminating null.
        char buffer[4];
        std::snprintf(buffer, sizeof buffer, "%%%02X", c);
        out += buffer;
      }
    }
    return out;
  }

  std::shared_ptr<tvx::WindowScene> scene;
  std::shared_ptr<tvx::Window> window;
  std::shared_ptr<tvx::ViewController> root;
  // In order of arrival. Tests that run several banners in a loop clear it at the start of a pass,
  // or the reports of the pass before would satisfy the first wait.
  std::vector<tvx::Value> reports;
  std::shared_ptr<TVXObserverCollection> observers = std::make_shared<TVXObserverCollection>();
};

// Serves both as the filter of onlyMRAID and as the expected order: the creative must know the
// features, screen, size and position before it is told that it is ready.
const std::vector<std::string> kMRAIDMessages = {"onDeviceFeaturesReceived", "onScreenInfoChanged", "onSizeChanged",
                                                 "onDefaultPositionReceived", "onReadyEventReceived"};

// Keeps order and repeats, so comparing the result with kMRAIDMessages also fails when a message
// came twice or out of turn. Names outside that list, such as state changes, are dropped.
std::vector<std::string> onlyMRAID(const tvx::Value& names) {
  std::vector<std::string> out;
  for (const auto& n : names.arrayValue()) {
    if (std::find(kMRAIDMessages.begin(), kMRAIDMessages.end(), n.stringValue()) != kMRAIDMessages.end()) {
      out.push_back(n.stringValue());
    }
  }
  return out;
}

TEST_F(MRAIDTest, ReadyInAWindowFollowsFeaturesScreenSizeAndPosition) {
  auto b = makeBanner();
  load(b, "observer.html");
  auto at = waitFor("ready");
  ASSERT_TRUE(at);
  const tvx::Value& r = reports[*at];
  // The page put this list into its "ready" report, so it shows what had arrived by that moment,
  // not what came later.
  EXPECT_EQ(onlyMRAID(r.dictionaryValue().at("seen")), kMRAIDMessages);
  EXPECT_EQ(str(r, "state"), "default");
  EXPECT_EQ(str(r, "version"), "3.0");
  EXPECT_EQ(str(r, "placement"), "inline");
  EXPECT_EQ(str(r, "servedBy"), "banner");
  const tvx::Value& position = r.dictionaryValue().at("position");
  // The page gets positions relative to the available area, so the plain 35 and 100 rely on that
  // area starting at the window's origin. The state change test below subtracts the origin and
  // does not depend on this.
  EXPECT_EQ(num(position, "x"), 35);
  EXPECT_EQ(num(position, "y"), 100);
  EXPECT_EQ(num(position, "width"), 320);
  EXPECT_EQ(num(position, "height"), 50);
  EXPECT_EQ(num(r.dictionaryValue().at("defaultPosition"), "x"), 35);
  EXPECT_EQ(num(r.dictionaryValue().at("maxSize"), "width"), window->frame().size.width);
  EXPECT_EQ(num(r.dictionaryValue().at("screen"), "height"), 844);
}

TEST_F(MRAIDTest, SupportsSMSAnswersWhetherTheDeviceCanSendTexts) {
  for (bool canSend : {true, false}) {
    reports.clear();
    // Set before the banner is made, since the features are sent while the creative loads, ahead
    // of "ready".
    tvx::MessageComposeViewController::setCanSendTextForTesting(canSend);
    auto b = makeBanner();
    load(b, "observer.html");
    auto at = waitFor("ready");
    ASSERT_TRUE(at);
    EXPECT_EQ(reports[*at].dictionaryValue().at("sms"), tvx::Value(canSend));
    // Calling is supported in both passes, which shows that the override changes the answer for
    // texts alone.
    EXPECT_EQ(reports[*at].dictionaryValue().at("tel"), tvx::Value(true));
    b.swappable->removeFromSuperview();
  }
}

TEST_F(MRAIDTest, ABannerOutsideAWindowIsReadyOnceOnArrival) {
  auto b = makeBanner(/*inWindow=*/false);
  load(b, "observer.html");
  // Two messages in the page prove that the creative has loaded and native code is talking to it.
  // Without this wait, the missing "ready" below could just mean that nothing had loaded yet.
  ASSERT_TRUE(runUntil([&] { return seen(b).size() >= 2; }));
  runUntilIdle();
  EXPECT_EQ(countReports("ready"), 0u);
  root->view()->addSubview(b.swappable);
  ASSERT_TRUE(waitFor("ready"));
  // Leaving the window and coming back must not announce "ready" again: the wait for a window ends
  // with the first arrival.
  b.swappable->removeFromSuperview();
  root->view()->addSubview(b.swappable);
  runUntilIdle();
  auto names = seen(b);
  // Checked at both ends: the native message reached the script once, and the creative's own
  // listener ran once.
  EXPECT_EQ(std::count(names.begin(), names.end(), "onReadyEventReceived"), 1);
  EXPECT_EQ(countReports("ready"), 1u);
}

TEST_F(MRAIDTest, PositionIsSentOnlyOnRealChange) {
  auto b = makeBanner();
  load(b, "observer.html");
  ASSERT_TRUE(waitFor("ready"));
  // Asks the page afresh at each call, so the counts before and after a move can be compared.
  auto sizeEvents = [&] {
    auto names = seen(b);
    return std::count(names.begin(), names.end(), "onSizeChanged");
  };
  const auto before = sizeEvents();
  b.mraid->updatePosition();
  b.swappable->setFrame(tvx::Rect(35.2, 100.3, 320, 50));  // rounds to the same points
  b.mraid->updatePosition();
  EXPECT_EQ(sizeEvents(), before);
  // A real move of 40 points down. The first update sends it; the second finds nothing new, so the
  // count grows by one. The size message goes out with the position although the size is still 320
  // by 50.
  b.swappable->setFrame(tvx::Rect(35, 140, 320, 50));
  b.mraid->updatePosition();
  b.mraid->updatePosition();
  EXPECT_EQ(sizeEvents(), before + 1);
  auto names = seen(b);
  // One from loading and one from the move to 140; the update after the rounded frame added none.
  EXPECT_EQ(std::count(names.begin(), names.end(), "onDefaultPositionReceived"), 2);
}

TEST_F(MRAIDTest, ResizePropertiesRefuseWhatCannotBeLaidOut) {
  // Numbers and flags are given as text, the form in which a URL's query would carry them. Both
  // that form and real numbers and booleans, used in the next test, have to be accepted.
  tvx::Dictionary good{{"width", "300"}, {"height", "100"}, {"offsetX", "0"}, {"offsetY", "-10"},
                       {"customClosePosition", "bottom-left"}, {"allowOffscreen", "true"}};
  auto properties = TVXMRAIDResizeProperties::create(good);
  ASSERT_TRUE(properties);
  EXPECT_EQ(properties->size(), (tvx::Size{300, 100}));
  EXPECT_EQ(properties->offset(), (tvx::Point{0, -10}));
  EXPECT_EQ(properties->customClosePosition(), 6);
  EXPECT_TRUE(properties->allowOffscreen());
  EXPECT_FALSE(properties->isCollapsible());
  // A row spoils one entry of a good set. A size must be above zero, so "0" and "-5" are refused;
  // an offset may be negative, as the good set's -10 shows, but must be finite. "1e999" is
  // well-formed text that exceeds the range of a double, and "tall" is no number.
  struct Case {
    const char* key;
    tvx::Value value;  // null: the key is left out
  } refused[] = {
      {"width", tvx::Value()},  {"allowOffscreen", tvx::Value()}, {"width", "0"},       {"height", "-5"},
      {"width", "1e999"},       {"offsetX", std::nan("")},        {"offsetY", INFINITY}, {"height", "tall"},
  };
  for (const auto& c : refused) {
    // A new recorder for each row, so the single expected error belongs to that row.
    tvx::testing::EventRecorder recorder;
    tvx::Dictionary d = good;
    if (c.value.isNull()) {
      d.erase(c.key);
    } else {
      d[c.key] = c.value;
    }
    EXPECT_FALSE(TVXMRAIDResizeProperties::create(d)) << c.key << " " << tvx::writeJSON(tvx::Value(d)).value_or("");
    recorder.settle();
    ASSERT_EQ(recorder.errorMessages().size(), 1u) << c.key;
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // other message checks use the same form.
    EXPECT_EQ(recorder.errorMessages()[0].rfind("Missing MRAID resize parameters. Parameters: ", 0), 0u);
  }
  // Unknown text falls back to 0, the top-right corner, rather than making the properties invalid.
  // The number 3 also gives 0, although 3 is the code for the centre: the position is read as a
  // name, not as a code.
  for (auto [text, expected] : std::vector<std::pair<tvx::Value, int64_t>>{
           {TVXMRAIDCustomClosePositionStringTopRight, 0}, {TVXMRAIDCustomClosePositionStringTopCenter, 1},
           {TVXMRAIDCustomClosePositionStringTopLeft, 2}, {TVXMRAIDCustomClosePositionStringCenter, 3},
           {TVXMRAIDCustomClosePositionStringBottomRight, 4}, {TVXMRAIDCustomClosePositionStringBottomCenter, 5},
           {TVXMRAIDCustomClosePositionStringBottomLeft, 6}, {"middle", 0}, {tvx::Value(int64_t{3}), 0}}) {
    tvx::Dictionary d = good;
    d["customClosePosition"] = text;
    // Dereferenced without a check because a bad close position must not cause a refusal.
    EXPECT_EQ(TVXMRAIDResizeProperties::create(d)->customClosePosition(), expected) << tvx::writeJSON(text).value_or("");
  }
}

TEST_F(MRAIDTest, ResizeValidityAndShiftTable) {
  // Offsets count from this view's origin, (35, 100) in the window.
  auto reference = tvx::View::create(tvx::Rect(35, 100, 320, 50));
  root->view()->addSubview(reference);
  auto content = tvx::View::create(tvx::Rect(0, 0, 320, 50));
  // The window is 390 by 844. Shifted left: 35 - 100 = -65 becomes 0. Shifted up: 100 + 800 = 900
  // would end at 1000, so y becomes 844 - 100 = 744. When offscreen is allowed the frame stays at
  // -65 and spans x -65 to 235; the 50-point close area at the right, 185 to 235, is inside the
  // window, but at the left, -65 to -15, it is not, and the resize is refused. A width of 500 fits
  // nowhere in 390.
  struct Case {
    const char* name;
    double x, y, w, h;
    const char* close;
    bool offscreen;
    bool accepted;
    tvx::Rect frame;  // in the window, when accepted
  } cases[] = {
      {"inside", 0, 0, 300, 100, "top-right", false, true, {35, 100, 300, 100}},
      {"partly outside, shifted", -100, 0, 300, 100, "top-right", false, true, {0, 100, 300, 100}},
      {"below the window, shifted", 0, 800, 300, 100, "top-right", false, true, {35, 744, 300, 100}},
      {"larger than the window", 0, 0, 500, 100, "top-right", false, false, {}},
      {"offscreen, close area inside", -100, 0, 300, 100, "top-right", true, true, {-65, 100, 300, 100}},
      {"offscreen, close area outside", -100, 0, 300, 100, "top-left", true, false, {}},
  };
  for (const auto& c : cases) {
    auto properties = TVXMRAIDResizeProperties::create(
        {{"width", c.w}, {"height", c.h}, {"offsetX", c.x}, {"offsetY", c.y}, {"customClosePosition", c.close},
         {"allowOffscreen", c.offscreen}});
    ASSERT_TRUE(properties) << c.name;
    // The same content view goes through all the accepted rows, so a row must take it out of the
    // window again before the next one starts.
    auto presenter = TVXMRAIDResizePresenter::create(content, properties, reference, TVXEventContext::create());
    tvx::ErrorRef error;
    EXPECT_EQ(presenter->canPresentFromViewController(root, &error), c.accepted) << c.name;
    if (!c.accepted) {
      // The text is checked for the one refused row that does not allow offscreen placement; the
      // fixed {500, 100} in it comes from that row.
      if (!c.offscreen) {
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->code(), 16);
        EXPECT_EQ(error->localizedDescription(), "Ad too large for window. Ad size: {500, 100}, window size {390, 844}.");
      }
      continue;
    }
    bool presented = false;
    TVXPresentFromViewControllerWithCompletionHandler(presenter, root, nullptr, [&] { presented = true; });
    ASSERT_TRUE(runUntil([&] { return presented; })) << c.name;
    EXPECT_EQ(content->window(), window) << c.name;
    // Converting to a null view gives window coordinates, which the table uses.
    EXPECT_EQ(content->convertRectToView(content->bounds(), nullptr), c.frame) << c.name;
    // The button is a child of the content, not of the overlay, so it moves with the ad when the
    // ad is repositioned.
    EXPECT_EQ(presenter->closeButton()->superview(), content) << c.name;
    EXPECT_EQ(presenter->closeButton()->frame().size, (tvx::Size{50, 50}));
    // The overlay takes no touches of its own: the app beneath gets them.
    EXPECT_EQ(presenter->pivotView()->hitTest(presenter->pivotView()->convertPointFromView({380, 600}, nullptr), nullptr), nullptr);
    TVXDismissPresenter(presenter);
    // Dismissal may finish later than the call, so the test waits until the content has left the
    // window.
    ASSERT_TRUE(runUntil([&] { return !content->window(); })) << c.name;
    presenter->repositionContentIfNeeded();  // late: changes nothing
    EXPECT_FALSE(content->window());
  }
}

TEST_F(MRAIDTest, ResizeThenCloseBackToDefault) {
  auto b = makeBanner();
  load(b, "resize.html#" + json({{"width", 300}, {"height", 250}, {"offsetX", 0}, {"offsetY", 0},
                                 {"customClosePosition", "top-right"}, {"allowOffscreen", false}}));
  auto resized = waitFor("stateChange", "state", "resized");
  ASSERT_TRUE(resized);
  auto size = waitFor("sizeChange");  // the new size may come before the new state
  ASSERT_TRUE(size);
  EXPECT_EQ(num(reports[*size], "width"), 300);
  EXPECT_EQ(num(reports[*size], "height"), 250);
  EXPECT_EQ(b.mraid->currentMRAIDState(), "resized");
  ASSERT_TRUE(b.mraid->resizePresenter());
  // The live view now sits in the overlay's crop view, while the banner shows a snapshot to fill
  // its place.
  EXPECT_EQ(b.view->superview(), b.mraid->resizePresenter()->cropView());
  EXPECT_TRUE(b.swappable->snapshotView());
  // Zero offsets keep the banner's corner, so the ad grows right and down from (35, 100).
  EXPECT_EQ(b.view->convertRectToView(b.view->bounds(), nullptr), tvx::Rect(35, 100, 300, 250));

  // Goes through the button's own event, so the path from a tap to the dismissal is covered, not
  // just the dismissal.
  b.mraid->resizePresenter()->closeButton()->sendActionsForControlEvents(tvx::kControlEventTouchUpInside);
  ASSERT_TRUE(waitFor("stateChange", "state", "default"));
  EXPECT_EQ(b.mraid->currentMRAIDState(), "default");
  EXPECT_EQ(b.view->superview(), b.swappable);
  // The presenter is dropped on the way back to "default"; the next resize starts with a new one.
  EXPECT_FALSE(b.mraid->resizePresenter());
}

TEST_F(MRAIDTest, AResizeLargerThanTheWindowIsAnError) {
  auto b = makeBanner();
  load(b, "resize.html#" + json({{"width", 800}, {"height", 250}, {"offsetX", 0}, {"offsetY", 0},
                                 {"customClosePosition", "top-right"}, {"allowOffscreen", false}}));
  auto at = waitFor("error");
  ASSERT_TRUE(at);
  // A size that can't fit is reported against setResizeProperties, while a refusal for lack of a
  // touch, in the next test, is reported against resize. Creatives can tell the two apart by this
  // action.
  EXPECT_EQ(str(reports[*at], "action"), "setResizeProperties");
  EXPECT_EQ(str(reports[*at], "message").rfind("Received invalid resize properties {width: 800", 0), 0u);
  EXPECT_EQ(b.mraid->currentMRAIDState(), "default");
  EXPECT_EQ(b.view->superview(), b.swappable);
}

TEST_F(MRAIDTest, ResizeBeforeATouchIsRefused) {
  // With these arguments the protection demands a touch first, and the test makes none.
  auto protection = TVXClickProtection::create(nullptr, nullptr, true, std::nullopt);
  auto b = makeBanner(true, false, protection);
  load(b, "resize.html#" + json({{"width", 300}, {"height", 250}, {"offsetX", 0}, {"offsetY", 0},
                                 {"customClosePosition", "top-right"}, {"allowOffscreen", false}}));
  auto at = waitFor("error");
  ASSERT_TRUE(at);
  EXPECT_EQ(str(reports[*at], "action"), "resize");
  EXPECT_EQ(str(reports[*at], "message"), "Resizing an ad is not allowed until the user interacts with the ad.");
  EXPECT_FALSE(b.mraid->resizePresenter());
}

TEST_F(MRAIDTest, OnePartExpandAndClose) {
  auto b = makeBanner();
  load(b, "expand.html");
  ASSERT_TRUE(waitFor("stateChange", "state", "expanded"));
  auto controller = presentedController();
  ASSERT_TRUE(controller);
  // A one-part expansion shows the same view full screen, so the page keeps its script state. A
  // two-part expansion loads a second view instead.
  EXPECT_EQ(controller->adView(), b.view);
  EXPECT_EQ(b.view->window(), window);
  EXPECT_TRUE(b.swappable->snapshotView());
  EXPECT_EQ(b.mraid->currentMRAIDState(), "expanded");
  EXPECT_FALSE(controller->closeButton()->useCustomCloseImage());
  EXPECT_EQ(controller->closeButton()->preferredPosition(), 0);

  controller->handleCloseButtonPressed();
  ASSERT_TRUE(waitFor("stateChange", "state", "default"));
  EXPECT_EQ(b.view->superview(), b.swappable);
  EXPECT_FALSE(b.swappable->snapshotView());
  // The expand monitor must let go of the controller, or the next expansion would be refused as a
  // second one.
  EXPECT_FALSE(b.expand->expandableViewController());
}

// The expand monitor puts the banner's view back by itself when the expansion ends (with an
// MRAID monitor beside it, that one does too).
TEST_F(MRAIDTest, TheEndOfAOnePartExpansionRestoresTheBannerWithoutAnMRAIDMonitor) {
  auto b = makeBanner(true, false, TVXClickProtection::create(), /*withMRAIDMonitor=*/false);
  // No page is loaded, so the action is handed to the monitor directly, with the ad's view as the
  // sender.
  b.expand->handleOnePartExpandAction(tvx::Notification{TVXNotificationReceivedActionOpenOnePartExpand, b.view, tvx::Value()});
  ASSERT_TRUE(runUntil([&] { return presentedController() != nullptr; }));
  auto controller = presentedController();
  EXPECT_EQ(controller->adView(), b.view);
  EXPECT_TRUE(b.swappable->snapshotView());
  runUntilIdle();  // the presentation's completion observes the dismissal

  controller->handleCloseButtonPressed();
  // Waits for both: the monitor forgetting the controller and root no longer presenting it can
  // come at different times.
  ASSERT_TRUE(runUntil([&] { return !b.expand->expandableViewController() && !presentedController(); }));
  EXPECT_EQ(b.view->superview(), b.swappable);
  EXPECT_FALSE(b.swappable->snapshotView());
}

TEST_F(MRAIDTest, TwoPartExpandLoadsTheSecondPartWithTheExpandedScript) {
  auto b = makeBanner();
  load(b, "expand.html#" + json({{"url", pageURL("/creatives/mraid/expanded.html")}}));
  // Both pages report to the same list; the "part" key picks out the second page.
  auto part = waitFor("ready", "part", "expanded");
  ASSERT_TRUE(part);
  EXPECT_EQ(str(reports[*part], "state"), "expanded");
  // The second part gets the expanded variant of the MRAID script, not the one the banner loaded.
  EXPECT_EQ(str(reports[*part], "servedBy"), "expanded");
  ASSERT_TRUE(waitFor("stateChange", "state", "expanded"));
  auto controller = presentedController();
  ASSERT_TRUE(controller);
  auto second = std::dynamic_pointer_cast<TVXWebAdView>(controller->adView());
  ASSERT_TRUE(second);
  // A separate view, so the banner is not emptied and needs no snapshot.
  EXPECT_NE(second, b.view);
  EXPECT_EQ(second->accessibilityIdentifier(), "expandActionWebAdView");
  EXPECT_EQ(b.view->superview(), b.swappable);  // the banner keeps its own view

  controller->handleCloseButtonPressed();
  ASSERT_TRUE(waitFor("stateChange", "state", "default"));
  EXPECT_FALSE(presentedController());
}

TEST_F(MRAIDTest, TwoPartExpandLoadsOnlyWebPages) {
  // Stand for schemes that are not web pages: script, local file and an app's own scheme.
  for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "tvxapp://open"}) {
    auto b = makeBanner();
    tvx::testing::EventRecorder recorder;
    tvx::Notification note{TVXNotificationReceivedActionOpenTwoPartExpand, b.view,
                           tvx::Value::dictionary({{"parameters", tvx::Value::dictionary({{"u", url}})}})};
    b.expand->handleTwoPartExpandActionWithNote(note);
    // Non-empty HTML is not enough: its base URL is held to the same rule as a page's URL, so this
    // request is refused too.
    tvx::Notification html{TVXNotificationReceivedActionOpenTwoPartExpand, b.view,
                           tvx::Value::dictionary({{"parameters", tvx::Value::dictionary({{"html", "<p>x</p>"}, {"baseurl", url}})}})};
    b.expand->handleTwoPartExpandActionWithNote(html);
    recorder.settle();
    EXPECT_FALSE(b.expand->expandableViewController()) << url;
    EXPECT_FALSE(presentedController()) << url;
    auto errors = recorder.errorMessages();
    // One error for the URL request and one for the HTML request.
    ASSERT_EQ(errors.size(), 2u) << url;
    for (const auto& e : errors) EXPECT_EQ(e.rfind("Cannot expand. URL and HTML are either empty", 0), 0u) << e;
    b.swappable->removeFromSuperview();
  }
}

TEST_F(MRAIDTest, ASecondExpandIsRefusedAndTheFirstStays) {
  auto b = makeBanner();
  load(b, "expand.html");
  ASSERT_TRUE(waitFor("stateChange", "state", "expanded"));
  auto first = presentedController();
  ASSERT_TRUE(first);
  // Posts the message straight to the native handler, past the page's mraid object, so it is the
  // native refusal that is tested, whatever the script would do in the expanded state. The closing
  // 1 is merely the value of the evaluation.
  evaluateInWebView(b.view->webViewController()->webView(),
                    "window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/open?a=expand'); 1");
  auto at = waitFor("error");
  ASSERT_TRUE(at);
  EXPECT_EQ(str(reports[*at], "action"), "expand");
  // The refusal must leave the running expansion alone: same controller, same view in it, same
  // state.
  EXPECT_EQ(presentedController(), first);
  EXPECT_EQ(b.expand->expandableViewController(), first);
  EXPECT_EQ(first->adView(), b.view);
  EXPECT_EQ(b.view->window(), window);
  EXPECT_EQ(b.mraid->currentMRAIDState(), "expanded");
}

TEST_F(MRAIDTest, OrientationPropertiesReachTheFullScreenController) {
  auto b = makeBanner();
  // Options are nested twice: expand.html decodes its fragment to get the second page's URL, whose
  // own fragment is still encoded and carries the orientation for expanded.html.
  load(b, "expand.html#" + json({{"url", pageURL("/creatives/mraid/expanded.html#" +
                                                  json({{"orientation", tvx::Value::dictionary({{"allowOrientationChange", false},
                                                                                                {"forceOrientation", "landscape"}})}}))}}));
  ASSERT_TRUE(waitFor("ready", "part", "expanded"));
  auto controller = presentedController();
  ASSERT_TRUE(controller);
  // The orientation request may be handled after "ready" was reported, hence a wait and not a
  // plain check.
  ASSERT_TRUE(runUntil([&] { return controller->adOrientations() == tvx::kInterfaceOrientationMaskLandscape; }));

  // allowOrientationChange wins over the forced orientation.
  auto second = std::dynamic_pointer_cast<TVXWebAdView>(controller->adView());
  evaluateInWebView(second->webViewController()->webView(),
                    "mraid.setOrientationProperties({allowOrientationChange: true, forceOrientation: 'portrait'}); 1");
  ASSERT_TRUE(runUntil([&] { return controller->adOrientations() == tvx::kInterfaceOrientationMaskAll; }));
}

// "none" keeps the ad's one kind of orientation; with both kinds (or none) it takes the current one.
TEST_F(MRAIDTest, ForcedOrientationNoneKeepsOneKindOrTakesTheCurrentOrientation) {
  auto b = makeBanner();
  load(b, "expand.html#" + json({{"url", pageURL("/creatives/mraid/expanded.html#" +
                                                  json({{"orientation", tvx::Value::dictionary({{"allowOrientationChange", false},
                                                                                                {"forceOrientation", "landscape"}})}}))}}));
  ASSERT_TRUE(waitFor("ready", "part", "expanded"));
  auto controller = presentedController();
  ASSERT_TRUE(controller);
  ASSERT_TRUE(runUntil([&] { return controller->adOrientations() == tvx::kInterfaceOrientationMaskLandscape; }));
  auto second = std::dynamic_pointer_cast<TVXWebAdView>(controller->adView());
  // Turns the orientation number into a mask with one bit, the form adOrientations uses.
  const tvx::InterfaceOrientationMask current = 1ul << TVXApplicationInterfaceOrientation(second);
  // Makes sure that the current orientation and the landscape mask differ. Otherwise, keeping the
  // old mask and taking the current one would look alike in the two checks below.
  ASSERT_NE(current & tvx::kInterfaceOrientationMaskLandscape, tvx::kInterfaceOrientationMaskLandscape);
  // Sets "none", then sends properties without "forceOrientation": the error that answers them
  // says that the "none" before them was handled.
  auto forceNone = [&] {
    // Taken before the calls, so the second use of this helper can't be satisfied by the error the
    // first one caused.
    const size_t from = reports.size();
    evaluateInWebView(second->webViewController()->webView(),
                      "mraid.setOrientationProperties({allowOrientationChange: false, forceOrientation: 'none'});"
                      "window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/mraid?a=setOrientationProperties'); 1");
    return waitFor("error", "action", "setOrientationProperties", from).has_value();
  };
  // The ad was limited to landscape, one kind of orientation, so "none" leaves it so.
  ASSERT_TRUE(forceNone());
  EXPECT_EQ(controller->adOrientations(), tvx::kInterfaceOrientationMaskLandscape);

  // Opens the mask to both kinds, so that "none" has to choose and takes the orientation of the
  // moment.
  evaluateInWebView(second->webViewController()->webView(), "mraid.setOrientationProperties({allowOrientationChange: true}); 1");
  ASSERT_TRUE(runUntil([&] { return controller->adOrientations() == tvx::kInterfaceOrientationMaskAll; }));
  ASSERT_TRUE(forceNone());
  EXPECT_EQ(controller->adOrientations(), current);
}

TEST_F(MRAIDTest, OrientationPropertiesOfABannerAreIgnored) {
  auto b = makeBanner();
  load(b, "observer.html");
  ASSERT_TRUE(waitFor("ready"));
  evaluateInWebView(b.view->webViewController()->webView(), "mraid.setOrientationProperties({forceOrientation: 'landscape'}); 1");
  // There is no report to wait for when a request is ignored, so the loop runs idle before the
  // counts are read.
  runUntilIdle();
  EXPECT_EQ(countReports("error"), 0u);
  EXPECT_FALSE(presentedController());
}

TEST_F(MRAIDTest, UseCustomCloseAndItsBlocking) {
  {
    auto b = makeBanner();
    load(b, "expand.html#" + json({{"customClose", true}}));
    ASSERT_TRUE(waitFor("stateChange", "state", "expanded"));
    auto controller = presentedController();
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->closeButton()->useCustomCloseImage());
    // The native button keeps working beneath the creative's own image, so the user can get out
    // even if the creative draws no close control.
    EXPECT_TRUE(controller->closeButton()->enabledOnCustomClose());
    controller->handleCloseButtonPressed();
    ASSERT_TRUE(waitFor("stateChange", "state", "default"));
  }
  reports.clear();
  auto blocked = makeBanner(true, /*customCloseBlocked=*/true);
  load(blocked, "expand.html#" + json({{"customClose", true}}));
  // Blocking custom close does not block the expansion: the ad still opens, the creative gets an
  // error, and the standard close image stays.
  ASSERT_TRUE(waitFor("stateChange", "state", "expanded"));
  auto at = waitFor("error");
  ASSERT_TRUE(at);
  EXPECT_EQ(str(reports[*at], "action"), "useCustomClose");
  EXPECT_EQ(str(reports[*at], "message"), "Custom close has been disabled in this ad slot.");
  EXPECT_FALSE(presentedController()->closeButton()->useCustomCloseImage());
}

TEST_F(MRAIDTest, AResizeWhileResizedRepositionsAndARotationThatBreaksItCloses) {
  auto b = makeBanner();
  load(b, "resize.html#" + json({{"width", 300}, {"height", 250}, {"offsetX", 0}, {"offsetY", 0},
                                 {"customClosePosition", "top-right"}, {"allowOffscreen", false}}));
  auto first = waitFor("stateChange", "state", "resized");
  ASSERT_TRUE(first);
  // Held here to show that the second resize reuses it, and to ask it about the rotation after the
  // monitor has dropped it.
  auto presenter = b.mraid->resizePresenter();
  evaluateInWebView(b.view->webViewController()->webView(),
                    "mraid.setResizeProperties({width: 350, height: 600, offsetX: 0, offsetY: 0, allowOffscreen: false});"
                    "mraid.resize(); 1");
  // 350 by 600 fits the upright window of 390 by 844, so this resize is accepted.
  ASSERT_TRUE(runUntil([&] { return b.view->frame().size == (tvx::Size{350, 600}); }));
  EXPECT_EQ(b.mraid->resizePresenter(), presenter);  // the same overlay, moved
  EXPECT_EQ(b.mraid->currentMRAIDState(), "resized");

  // 600 points no longer fit a landscape window.
  tvx::Application::sharedApplication()->rotateToOrientationForTesting(tvx::kInterfaceOrientationLandscapeRight);
  auto error = waitFor("error");
  ASSERT_TRUE(error);
  auto webView = b.view->webViewController()->webView();
  // The page must already know the turned screen, 844 by 390, so that its error handler can
  // compute a size that fits.
  EXPECT_EQ(evaluateInWebView(webView, "mraid.getScreenSize().width").doubleValue(), 844);
  EXPECT_EQ(evaluateInWebView(webView, "mraid.getScreenSize().height").doubleValue(), 390);
  EXPECT_EQ(str(reports[*error], "message"), "Resize properties became invalid after device rotation.");
  EXPECT_EQ(str(reports[*error], "action"), "resize");
  ASSERT_TRUE(waitFor("stateChange", "state", "default"));
  EXPECT_TRUE(presenter->willDismissAfterOrientationChange());
  EXPECT_EQ(b.view->superview(), b.swappable);
}

TEST_F(MRAIDTest, ExpandBeforeATouchIsAnErrorAndLeavesTheBanner) {
  auto protection = TVXClickProtection::create(nullptr, nullptr, true, std::nullopt);
  auto b = makeBanner(true, false, protection);
  load(b, "expand.html");
  auto at = waitFor("error");
  ASSERT_TRUE(at);
  EXPECT_EQ(str(reports[*at], "action"), "expand");
  EXPECT_EQ(str(reports[*at], "message"), "Expanding an ad is not allowed until the user interacts with the ad.");
  // The refusal has to come before the view is moved: nothing is presented, the view is still in
  // the banner, and no snapshot covers it.
  EXPECT_FALSE(presentedController());
  EXPECT_EQ(b.view->superview(), b.swappable);
  EXPECT_FALSE(b.swappable->snapshotView());
}

TEST_F(MRAIDTest, AnAdShownFullScreenIsExpandedFromTheStartAndIgnoresBannerActions) {
  auto ad = std::make_shared<TVXAdContent>(TVXEventContext::create());
  ad->rootViewControllerProvider()->updateViewController(root);
  auto configuration = std::make_shared<TVXWebViewConfiguration>();
  configuration->setMRAIDURLString(TVXSettings::sharedInstance()->stringForKey(TVXSettingsKeyBannerMRAIDURLString));
  auto view = TVXWebAdView::create(tvx::Rect(0, 0, 390, 844), configuration, ad->context());
  auto controller = TVXFullScreenAdViewController::create(view, ad->context());
  // Built from a presenter instead of a swappable view. That is what makes the monitors treat the
  // ad as full screen, with no banner to return to.
  auto monitors = TVXExpandActionMonitorConfiguration::createWithPresenter(controller, view, false,
                                                                            TVXClickProtection::create(), {});
  // The monitors are not added to the ad here; these local pointers keep them alive for the test.
  auto mraid = TVXMRAIDActionMonitor::create(ad, ad, view, monitors);
  auto expand = TVXExpandActionMonitor::create(ad, view, view, monitors);
  bool presented = false;
  TVXPresentFromViewControllerWithCompletionHandler(controller, root, ad, [&] { presented = true; });
  // The ad is in a window before its page loads, so "ready" need not wait for an arrival.
  ASSERT_TRUE(runUntil([&] { return presented; }));
  view->loadURL(pageURL("/creatives/mraid/observer.html"), nullptr);
  ASSERT_TRUE(waitFor("ready"));
  EXPECT_EQ(mraid->currentMRAIDState(), "expanded");
  mraid->didLoadMRAID();  // a second mraidLoaded changes nothing
  auto webView = view->webViewController()->webView();
  // Gives the page valid properties, so if the requests below are ignored, it is because of the
  // placement and not because of bad input.
  evaluateInWebView(webView, "mraid.setResizeProperties({width: 300, height: 250, offsetX: 0, offsetY: 0}); 1");
  tvx::Notification expandNote{TVXNotificationReceivedActionOpenOnePartExpand, view, tvx::Value::dictionary()};
  expand->handleOnePartExpandAction(expandNote);
  tvx::Notification resizeNote{TVXNotificationReceivedActionMRAIDResize, view,
                               tvx::Value::dictionary({{"parameters", tvx::Value::dictionary({{"width", "300"}, {"height", "250"},
                                                                                              {"offsetX", "0"}, {"offsetY", "0"},
                                                                                              {"customClosePosition", "center"},
                                                                                              {"allowOffscreen", "0"}})}})};
  mraid->handleResizeAction(resizeNote);
  runUntilIdle();
  EXPECT_FALSE(mraid->resizePresenter());
  EXPECT_FALSE(expand->expandableViewController());
  EXPECT_EQ(root->presentedViewController(), controller);
  // Banner actions are dropped silently: no presenter, no second expansion and no error to the
  // creative.
  EXPECT_EQ(countReports("error"), 0u);
  auto names = seen(b(view));
  EXPECT_EQ(std::count(names.begin(), names.end(), "onReadyEventReceived"), 1);
}

// A page that resizes and then expands before its mraidLoaded: the state follows where its
// view is, a late mraidLoaded keeps the expansion, and its end brings the view back to the banner.
TEST_F(MRAIDTest, ResizeAndExpandBeforeMRAIDLoadedKeepTheStateOfThePlacement) {
  auto b = makeBanner();
  // No page is loaded; the actions are posted as if the view had sent them, which puts them ahead
  // of any mraidLoaded.
  TVXPostNotification(TVXNotificationReceivedActionMRAIDResize, b.view,
                      tvx::Value::dictionary({{"parameters", tvx::Value::dictionary({{"width", "300"}, {"height", "250"},
                                                                                     {"offsetX", "0"}, {"offsetY", "0"},
                                                                                     {"customClosePosition", "top-right"},
                                                                                     {"allowOffscreen", "1"}})}}));
  // Waits for the presenter and for the view to be in it, since the move may follow the creation.
  ASSERT_TRUE(runUntil([&] { return b.mraid->resizePresenter() && b.view->superview() == b.mraid->resizePresenter()->cropView(); }));
  EXPECT_EQ(b.mraid->currentMRAIDState(), "resized");

  // Expands straight from the resized overlay, so the view goes from the crop view to the full
  // screen controller without stopping in the banner.
  TVXPostNotification(TVXNotificationReceivedActionOpenOnePartExpand, b.view, tvx::Value::dictionary());
  ASSERT_TRUE(runUntil([&] {
    auto c = b.expand->expandableViewController();
    return c && c->adView() == b.view && b.view->window();
  }));
  auto controller = b.expand->expandableViewController();
  EXPECT_EQ(b.mraid->currentMRAIDState(), "expanded");
  runUntilIdle();  // the presentation's completion observes the dismissal
  EXPECT_FALSE(controller->closeButton()->enabledOnCustomClose());
  b.mraid->didLoadMRAID();
  // Loading must not reset the state to "default" while the view is still full screen.
  EXPECT_EQ(b.mraid->currentMRAIDState(), "expanded");
  EXPECT_TRUE(controller->closeButton()->enabledOnCustomClose());  // the MRAID close button, set up at load

  controller->handleCloseButtonPressed();
  ASSERT_TRUE(runUntil([&] { return !b.expand->expandableViewController() && !root->presentedViewController(); }));
  runUntilIdle();
  // The end of the expansion leads to the banner, not back to the overlay the view was in before
  // it.
  EXPECT_EQ(b.mraid->currentMRAIDState(), "default");
  EXPECT_FALSE(b.mraid->resizePresenter());
  EXPECT_EQ(b.view->superview(), b.swappable);
}

TEST_F(MRAIDTest, OnlyAFirstResizeRecordsAClickWhenResizeClicksAreNotBlocked) {
  for (bool blocked : {true, false}) {
    reports.clear();
    // Set before the banner is made, so that its monitors are created with the setting in place.
    setSettings({{"block_click_mraid_resize", blocked}});
    auto b = makeBanner();
    int clicks = 0;
    auto clickObservers = std::make_shared<TVXObserverCollection>();
    // Local to the pass, like the counter it changes, and limited to this banner's ad.
    clickObservers->addObserverForName(TVXNotificationAdDidClick, b.ad, nullptr, [&](const tvx::Notification&) { clicks++; });
    load(b, "resize.html#" + json({{"width", 300}, {"height", 250}, {"offsetX", 0}, {"offsetY", 0},
                                   {"customClosePosition", "top-right"}, {"allowOffscreen", false}}));
    auto first = waitFor("stateChange", "state", "resized");
    ASSERT_TRUE(first);
    // A resize while already resized moves the overlay and is no new click. After both resizes the
    // count is 0 when they are blocked and 1 when not.
    evaluateInWebView(b.view->webViewController()->webView(),
                      "mraid.setResizeProperties({width: 320, height: 200, offsetX: 0, offsetY: 0}); mraid.resize(); 1");
    ASSERT_TRUE(runUntil([&] { return b.view->frame().size == (tvx::Size{320, 200}); }));
    EXPECT_EQ(clicks, blocked ? 0 : 1) << blocked;
    // An expansion is a click in any case.
    evaluateInWebView(b.view->webViewController()->webView(), "mraid.expand(); 1");
    // Starts past the first state change. The expansion then adds one click to either count: 1 or
    // 2.
    ASSERT_TRUE(waitFor("stateChange", "state", "expanded", *first + 1));
    EXPECT_EQ(clicks, blocked ? 1 : 2) << blocked;
    presentedController()->handleCloseButtonPressed();
    ASSERT_TRUE(waitFor("stateChange", "state", "default"));
    b.swappable->removeFromSuperview();
  }
}

TEST_F(MRAIDTest, UnloadIsAnnouncedForTheAd) {
  auto b = makeBanner();
  bool unloaded = false;
  // Filtered by the ad, so the unloading of another ad would not set the flag.
  observers->addObserverForName(TVXNotificationAdDidUnloadMRAID, b.ad, nullptr, [&](const tvx::Notification&) { unloaded = true; });
  load(b, "unload.html");
  ASSERT_TRUE(waitFor("unloading"));
  EXPECT_TRUE(runUntil([&] { return unloaded; }));
}

// The creative's own close() or unload() takes a resized or expanded ad back to its banner;
// unload also gives up the slot.
TEST_F(MRAIDTest, CloseAndUnloadLeaveTheResizedAndTheExpandedState) {
  for (const char* via : {"resize", "expand"}) {
    for (const char* call : {"close", "unload"}) {
      reports.clear();
      auto b = makeBanner();
      bool unloaded = false;
      observers->addObserverForName(TVXNotificationAdDidUnloadMRAID, b.ad, nullptr, [&](const tvx::Notification&) { unloaded = true; });
      load(b, "close_from.html#" + json({{"via", via}, {"call", call}}));
      // Waits for the larger state first, so that the "default" looked for from this index on is
      // the return and not the state at the start. std::string is used to compare the text, not
      // the pointers.
      auto left = waitFor("stateChange", "state", via == std::string("resize") ? "resized" : "expanded");
      ASSERT_TRUE(left) << via << " " << call;
      ASSERT_TRUE(waitFor("stateChange", "state", "default", *left)) << via << " " << call;
      EXPECT_EQ(b.mraid->currentMRAIDState(), "default") << via << " " << call;
      EXPECT_TRUE(runUntil([&] { return !presentedController() && b.view->superview() == b.swappable; })) << via << " " << call;
      EXPECT_FALSE(b.mraid->resizePresenter());
      // Both calls restore the banner; only unload announces that the slot is given up.
      EXPECT_EQ(unloaded, call == std::string("unload")) << via;
      b.swappable->removeFromSuperview();
    }
  }
}

// A stateChange listener reads the size and position of the state it is told of.
TEST_F(MRAIDTest, StateChangeListenersReadTheNewPosition) {
  // Positions are told relative to this area, so its origin is subtracted from the window
  // coordinates in the table.
  const tvx::Rect area = TVXMRAIDAvailableArea(window);
  // The resized ad is expected at y 120, 20 points below the banner's 100. The expanded ad covers
  // the whole window, beyond the area's insets: with a top inset of 40, for example, its y would
  // be -40.
  struct Case {
    const char* via;
    const char* state;
    tvx::Rect position;  // relative to the available area
  } cases[] = {
      {"resize", "resized", tvx::Rect(35 - area.origin.x, 120 - area.origin.y, 300, 250)},
      {"expand", "expanded", tvx::Rect(-area.origin.x, -area.origin.y, window->frame().size.width, window->frame().size.height)},
  };
  for (const auto& c : cases) {
    reports.clear();
    auto b = makeBanner();
    load(b, std::string("state_position.html#") + json({{"via", c.via}}));
    auto at = waitFor("stateChange", "state", c.state);
    ASSERT_TRUE(at) << c.via;
    const auto& r = reports[*at];
    // These numbers were read inside the page's stateChange listener, so the new position must
    // have been sent before the new state.
    EXPECT_EQ(tvx::Rect(num(r, "x"), num(r, "y"), num(r, "width"), num(r, "height")), c.position) << c.via;
    auto back = waitFor("stateChange", "state", "default", *at);
    ASSERT_TRUE(back) << c.via;
    const auto& d = reports[*back];
    // The same order holds on the way back: the listener for "default" already finds the banner's
    // frame.
    EXPECT_EQ(tvx::Rect(num(d, "x"), num(d, "y"), num(d, "width"), num(d, "height")),
              tvx::Rect(35 - area.origin.x, 100 - area.origin.y, 320, 50)) << c.via;
    ASSERT_TRUE(runUntil([&] { return !presentedController() && b.view->superview() == b.swappable; })) << c.via;
    b.swappable->removeFromSuperview();
  }
}

// Every refused resize reaches the page as an "error" event after the call that raised it, so
// an error listener that asks again runs in a loop, not in a recursion.
TEST_F(MRAIDTest, ResizeErrorsArriveAfterTheCallEvenWhenTheListenerAsksAgain) {
  // Three ways to be refused: too large for the window, keys missing, and a width that is not a
  // number. They take different paths to an error, and none of them may call the listener inside
  // the request.
  struct Case {
    const char* query;
    const char* message;  // its start
  } cases[] = {
      {"width=5000&height=250&offsetX=0&offsetY=0&customClosePosition=top-right&allowOffscreen=0",
       "Received invalid resize properties"},
      {"width=300&height=250", "Missing or invalid MRAID resize parameters."},
      {"width=wide&height=250&offsetX=0&offsetY=0&customClosePosition=top-right&allowOffscreen=0",
       "Missing or invalid MRAID resize parameters."},
  };
  for (const auto& c : cases) {
    reports.clear();
    auto b = makeBanner();
    // The listener repeats the request 1000 times; errors delivered inside the call would nest
    // that deep.
    load(b, "error_loop.html#" + json({{"times", 1000}, {"query", c.query}}));
    auto at = waitFor("errors");
    ASSERT_TRUE(at) << c.query;
    EXPECT_EQ(num(reports[*at], "count"), 1000) << c.query;
    // The page counts here the errors that came while its call was still running.
    EXPECT_EQ(num(reports[*at], "synchronous"), 0) << c.query;
    EXPECT_EQ(str(reports[*at], "action"), "setResizeProperties") << c.query;
    EXPECT_EQ(str(reports[*at], "message").rfind(c.message, 0), 0u) << str(reports[*at], "message");
    EXPECT_EQ(b.mraid->currentMRAIDState(), "default") << c.query;
    b.swappable->removeFromSuperview();
  }
}

// Exposure follows the geometry the visibility monitor samples, and starts after "ready".
TEST_F(MRAIDTest, ExposureTellsHowMuchOfTheAdIsVisibleFromReadyOn) {
  auto b = makeBanner();
  // Made with the ad that the MRAID monitor listens to as its message source; without that match
  // no sample would arrive.
  auto visibility = TVXViewVisibilityMonitor::create(b.swappable, b.ad);
  b.ad->addMonitor(visibility);
  visibility->updateVisibilityStatus();  // sampled while the creative still loads: not sent yet
  load(b, "exposure.html");
  auto ready = waitFor("ready");
  ASSERT_TRUE(ready);
  auto first = waitFor("exposure");
  ASSERT_TRUE(first);
  // The sample taken before loading is remembered and told after "ready", so the creative learns
  // its exposure without waiting for the next change.
  EXPECT_GT(*first, *ready);
  EXPECT_EQ(str(reports[*first], "state"), "default");
  EXPECT_EQ(num(reports[*first], "percentage"), 100);
  const double height = window->frame().size.height;
  // First row: 25 of the 50 points of height are above the window's bottom edge, so 50 percent and
  // a rectangle 25 high. Second row: 240 of the 320 points of width are left of the window, so 80
  // / 320 = 25 percent, and the visible part starts at x 240 of the ad.
  struct Case {
    tvx::Rect frame;  // of the banner in the root view
    double percentage;
    tvx::Rect visible;  // in the ad's coordinates
  } cases[] = {
      {{35, height - 25, 320, 50}, 50, {0, 0, 320, 25}},
      {{-240, 100, 320, 50}, 25, {240, 0, 80, 50}},
      {{35, 100, 320, 50}, 100, {0, 0, 320, 50}},
  };
  for (const auto& c : cases) {
    // Taken before the move, so that only an exposure caused by this row is accepted.
    const size_t from = reports.size();
    b.swappable->setFrame(c.frame);
    visibility->updateVisibilityStatus();
    auto at = waitFor("exposure", "", "", from);
    ASSERT_TRUE(at) << c.percentage;
    const auto& r = reports[*at];
    EXPECT_EQ(num(r, "percentage"), c.percentage);
    const auto& v = r.dictionaryValue().at("visible");
    EXPECT_EQ(tvx::Rect(num(v, "x"), num(v, "y"), num(v, "width"), num(v, "height")), c.visible) << c.percentage;
    EXPECT_EQ(r.dictionaryValue().at("occlusionsNull"), tvx::Value(true));
  }
  // Out of sight: 0 and no rectangle.
  const size_t from = reports.size();
  // Ten points below the window's bottom edge, so no part of the banner overlaps it.
  b.swappable->setFrame(tvx::Rect(35, height + 10, 320, 50));
  visibility->updateVisibilityStatus();
  auto hidden = waitFor("exposure", "", "", from);
  ASSERT_TRUE(hidden);
  EXPECT_EQ(num(reports[*hidden], "percentage"), 0);
  EXPECT_TRUE(reports[*hidden].dictionaryValue().at("visible").isNull());
  runUntilIdle();
  // The first one, the three rows and the hidden one: 1 + 3 + 1 = 5. The sample taken during
  // loading was not sent twice.
  EXPECT_EQ(countReports("exposure"), 5u);  // one per change, none repeated
}

TEST_F(MRAIDTest, EveryMRAIDMethodRunsWithoutError) {
  auto b = makeBanner();
  load(b, "all_methods.html");
  ASSERT_TRUE(waitFor("closeCalled"));
  auto done = waitFor("done");  // the creative's close() alone ends the expansion
  ASSERT_TRUE(done);
  const auto& r = reports[*done].dictionaryValue();
  EXPECT_TRUE(r.at("errors").arrayValue().empty()) << tvx::writeJSON(reports[*done]).value_or("");
  std::vector<std::string> calls;
  for (const auto& c : r.at("calls").arrayValue()) calls.push_back(c.stringValue());
  // The expansion from the resized state ends in "default" without a second "resized" between
  // them.
  EXPECT_EQ(calls, (std::vector<std::string>{"resize", "state:resized", "state:expanded", "state:default"}));
  EXPECT_EQ(str(r.at("answers"), "version"), "3.0");
  EXPECT_EQ(b.view->superview(), b.swappable);
  EXPECT_FALSE(b.mraid->resizePresenter());
  // The resized overlay left the window with the expansion.
  EXPECT_TRUE(runUntil([&] {
    const auto& views = window->subviews();
    return std::none_of(views.begin(), views.end(), [](const tvx::ViewRef& v) { return std::dynamic_pointer_cast<TVXUnclickableView>(v) != nullptr; });
  }));
}

}  // namespace

// A frame shifted to the window's edge ends there only to within rounding, and still fits.
TEST(TVXMRAIDResizeFrameTest, AFrameShiftedToAnEdgeFits) {
  // The bottom edge, 844, is what the shifted frame has to meet.
  const tvx::Rect bounds(0, 0, 390, 844);
  // x moves from -5000 to 0, and y from 9000 to 844 - 0.525 = 843.475. Neither decimal is exact in
  // binary, so y plus the height may come out a hair above 844, and a strict comparison would
  // refuse a frame that was just made to fit.
  tvx::Rect shifted = TVXMRAIDResizeProperties::shiftedIntoBounds(tvx::Rect(-5000, 9000, 156, 0.525), bounds);
  EXPECT_EQ(shifted.origin.x, 0);
  EXPECT_TRUE(TVXMRAIDResizeProperties::isContentFrameValid(shifted, bounds, false, 0));
  // This one ends at 844.5, half a point too low, and is refused: the tolerance covers rounding,
  // not a visible overhang.
  EXPECT_FALSE(TVXMRAIDResizeProperties::isContentFrameValid(tvx::Rect(0, 843.5, 156, 1), bounds, false, 0));
}
