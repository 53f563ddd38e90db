// The local ad server's MRAID script (creatives/mraid/mraid.js) in a real web view, with the
// framework played by the test: it sends the framework's messages and reads the vmsg actions the
// script posts, so each MRAID rule is checked against exact messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/webkit/UserContentController.h"
#include "platform/webkit/WebView.h"
#include "platform/webkit/WebViewConfiguration.h"
#include "platform/webkit/WebViewDelegates.h"
#include "testing/Creatives.h"
#include "testing/PlatformTest.h"

namespace tvx::testing {
namespace {

// Keeps message bodies in the order they arrive. The fixture uses one for the script's vmsg
// actions and one for the events the page's listeners hear, so the two streams can be checked
// apart.
struct Recorder : ScriptMessageHandler {
  std::vector<std::string> bodies;
  void userContentControllerDidReceiveScriptMessage(const std::shared_ptr<UserContentController>&,
                                                    const ScriptMessage& message) override {
    bodies.push_back(message.body.stringValue());
  }
};

struct Loaded : WebNavigationDelegate {
  bool finished = false;
  void webViewDidFinishNavigation(const WebViewRef&) override { finished = true; }
};

// Before the script: each MRAID event the creative hears is posted to "events" as the JSON of
// [name, arguments...]; listeners are added by the page once mraid exists.
constexpr char kRecorder[] = R"JS(
window.tvxEvents = [];
window.tvxRecord = function (name) {
  return function () {
    var entry = JSON.stringify([name].concat(Array.prototype.slice.call(arguments)));
    window.tvxEvents.push(entry);
    window.webkit.messageHandlers.events.postMessage(entry);
  };
};
)JS";

// Runs after the MRAID script, because it needs the mraid object. Listening to all seven events
// lets a test show that an unwanted one did not fire, not just that the wanted one did.
constexpr char kListeners[] = R"JS(
['ready', 'error', 'stateChange', 'sizeChange', 'viewableChange', 'exposureChange', 'audioVolumeChange']
  .forEach(function (e) { mraid.addEventListener(e, tvxRecord(e)); });
)JS";

// What the framework sends on mraidLoaded of a 320x50 banner at (35, 100) in a 390x844 window.
constexpr char kFrameworkReady[] = R"JS(
ZEPH_ReceiveMessage('onDeviceFeaturesReceived', {sms: true, tel: true, inlineVideo: true});
ZEPH_ReceiveMessage('onScreenInfoChanged', {width: 390, height: 844, maxSizeWidth: 390, maxSizeHeight: 800,
                                            isOrientationLandscape: false});
ZEPH_ReceiveMessage('onSizeChanged', {width: 320, height: 50, x: 35, y: 100});
ZEPH_ReceiveMessage('onDefaultPositionReceived', {width: 320, height: 50, x: 35, y: 100});
ZEPH_ReceiveMessage('onReadyEventReceived', {js: 'zeph-sdk-i-v11.8.0'});
)JS";

// A set that passes validation: all four numbers are present and both sides are at least 50. Tests
// run it first where resize() should not be refused for lack of properties.
constexpr char kGoodResize[] = "mraid.setResizeProperties({width: 300, height: 250, offsetX: 0, offsetY: 0});";

// Holds one web view at a time and plays the framework towards it. Messages go in through run() or
// send(), and what the script does comes back on two channels: takeActions() for posted vmsg URLs
// and takeEvents() for events heard by the page. Both take calls consume what they return, so each
// check sees what happened since the one before.
class MRAIDScriptTest : public PlatformTest {
 protected:
  // A creative with the script; `before` runs ahead of it (serving options), `ready` sends the
  // framework's ready sequence.
  void load(const std::string& before = "", bool ready = true) {
    auto configuration = WebViewConfiguration::create();
    // Both handlers are in the configuration before the view exists, since the script posts
    // mraidLoaded while the page is still loading.
    configuration->userContentController->addScriptMessageHandler(actions, "tvxVMSGHandler");
    configuration->userContentController->addScriptMessageHandler(events, "events");
    // A test may load several pages with the same recorders, so what an earlier page left behind
    // is dropped here.
    actions->bodies.clear();
    takeEvents();
    view = WebView::create(Rect(0, 0, 320, 50), configuration);
    view->setNavigationDelegate(navigation);
    // The order of the scripts matters: the recorder and the serving options in `before` must be
    // set when the MRAID script runs, and the listeners need the mraid object it creates.
    const std::string html = "<!DOCTYPE html><html><head><script>" + std::string(kRecorder) + before + "</script><script>" +
                             creativeFile("mraid/mraid.js") + "</script><script>" + kListeners +
                             "</script></head><body>ad</body></html>";
    view->loadHTMLString(html, "https://creative.tavrix.example/ad.html");
    ASSERT_TRUE(runUntil([&] { return navigation->finished; }));
    if (ready) {
      run(kFrameworkReady);
      // Also a check in itself: the ready sequence raises exactly one event. A failed ASSERT here
      // leaves load() but not the test that called it.
      ASSERT_EQ(takeEvents(), std::vector<std::string>{R"(["ready"])"});
      // Drops the mraidLoaded action, so a test that starts from a ready ad sees just its own
      // actions.
      actions->bodies.clear();
    }
  }
  // Evaluates the script and pumps the run loop until its completion handler has run, which makes
  // the call synchronous for the test. The result is the value of the script's last expression; a
  // script error fails the test and shows the script.
  Value run(const std::string& script) {
    bool done = false;
    Value out;
    view->evaluateJavaScript(script, [&](const Value& v, const ErrorRef& e) {
      EXPECT_FALSE(e) << script;
      out = v;
      done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done; })) << script;
    return out;
  }
  // Turning the value into text inside the page lets whole objects and arrays be compared at once,
  // including the order of their keys.
  std::string json(const std::string& expression) { return run("JSON.stringify(" + expression + ")").stringValue(); }
  // Waits for `count` events in all; the events since the last take.
  std::vector<std::string> takeEvents(size_t count = 0) {
    // `count` is a lower bound on new events: with 3 already taken and a count of 2, this waits
    // for 5 in all.
    EXPECT_TRUE(runUntil([&] { return events->bodies.size() >= taken_ + count; })) << "events: " << events->bodies.size();
    // Gives surplus events time to arrive. They are returned too, so comparing with an exact list
    // catches one event too many as well as one too few.
    runUntilIdle();
    std::vector<std::string> out(events->bodies.begin() + static_cast<long>(taken_), events->bodies.end());
    taken_ = events->bodies.size();
    return out;
  }
  // Waits for the queues to be idle, not for a number of actions, so an empty answer means the
  // script posted nothing.
  std::vector<std::string> takeActions() {
    runUntilIdle();
    auto out = actions->bodies;
    actions->bodies.clear();
    return out;
  }
  // Runs a call that must fail: nothing is heard during the call, then exactly one error event
  // for `action`; the call posts nothing.
  void expectError(const std::string& call, const std::string& action) {
    const double before = run("window.tvxEvents.length").doubleValue(-1);
    // The call and the reading of the length share one evaluation, so an event raised inside the
    // call would already show in the number.
    EXPECT_EQ(run(call + "; window.tvxEvents.length").doubleValue(-1), before) << call << ": not async";
    auto heard = takeEvents(1);
    ASSERT_EQ(heard.size(), 1u) << call;
    // The entry looks like ["error","some message","resize"]. The message is left free: this line
    // checks the start of the entry and the next one its end, where the action stands.
    EXPECT_EQ(heard[0].rfind("[\"error\",\"", 0), 0u) << call << ": " << heard[0];
    EXPECT_NE(heard[0].find("\",\"" + action + "\"]"), std::string::npos) << call << ": " << heard[0];
    EXPECT_EQ(takeActions(), std::vector<std::string>{}) << call;
  }
  // `parameters` is pasted in as JavaScript source, so callers write an object literal and quote
  // the strings in it themselves.
  void send(const std::string& name, const std::string& parameters) {
    run("ZEPH_ReceiveMessage('" + name + "', " + parameters + ")");
  }

  std::shared_ptr<Recorder> actions = std::make_shared<Recorder>();
  std::shared_ptr<Recorder> events = std::make_shared<Recorder>();
  std::shared_ptr<Loaded> navigation = std::make_shared<Loaded>();
  WebViewRef view;

 private:
  // Index of the first event not yet returned by takeEvents(). The events recorder is not cleared
  // between loads, so this index is what separates old entries from new ones.
  size_t taken_ = 0;
};

TEST_F(MRAIDScriptTest, LoadingAnswersAndReadyGivesTheFrameworksValues) {
  load("", false);
  // The script announces itself without being asked. The framework's answer is held back here, so
  // the getters below show the loading state.
  EXPECT_EQ(takeActions(), std::vector<std::string>{"vmsg://tvx/mraidLoaded"});
  EXPECT_EQ(json("[mraid.getVersion(), mraid.getState(), mraid.getPlacementType(), mraid.isViewable()]"),
            R"(["3.0","loading","inline",false])");
  run(kFrameworkReady);
  // Only "ready": no state change, exposure or viewability comes with it.
  EXPECT_EQ(takeEvents(1), std::vector<std::string>{R"(["ready"])"});
  // The state went from "loading" to "default" without a stateChange event; "ready" alone tells
  // the creative.
  EXPECT_EQ(run("mraid.getState()").stringValue(), "default");
  EXPECT_EQ(json("[mraid.getMaxSize(), mraid.getScreenSize(), mraid.getCurrentPosition(), mraid.getDefaultPosition()]"),
            R"([{"width":390,"height":800},{"width":390,"height":844},{"x":35,"y":100,"width":320,"height":50},)"
            R"({"x":35,"y":100,"width":320,"height":50}])");
  // The three features the framework sent are true and the others false. 'toString' is a name that
  // plain JavaScript objects inherit, so it must not pass for a feature. Handing mraid.supports to
  // map also calls it without its object and with extra arguments, which it has to bear.
  EXPECT_EQ(json("['sms', 'tel', 'inlineVideo', 'calendar', 'storePicture', 'vpaid', 'location', 'toString', 'x']"
                 ".map(mraid.supports)"),
            "[true,true,true,false,false,false,false,false,false]");
  // Portrait follows from isOrientationLandscape being false, and the orientation is unlocked
  // because no forced one was sent. A location of -1 goes with 'location' being unsupported above.
  EXPECT_EQ(json("[mraid.getCurrentAppOrientation(), mraid.getLocation()]"), R"([{"orientation":"portrait","locked":false},-1])");
  // A getter's answer is a copy: the creative cannot change the script's state through it.
  EXPECT_EQ(json("(mraid.getMaxSize().width = 1, mraid.getMaxSize().width)"), "390");
  // A second ready is ignored.
  send("onReadyEventReceived", "{}");
  EXPECT_EQ(takeEvents(), std::vector<std::string>{});
}

// The serving options are read from window by the script, so they go in ahead of it. Each load
// makes a new web view, so the expanded flag of the first page does not reach the second. load()
// has already checked that starting expanded raises no stateChange.
TEST_F(MRAIDScriptTest, ServedCopiesStartExpandedOrAsInterstitial) {
  load("window.__tvxMRAIDExpanded = true;");
  EXPECT_EQ(json("[mraid.getState(), mraid.getPlacementType()]"), R"(["expanded","inline"])");
  load("window.__tvxMRAIDPlacement = 'interstitial';");
  EXPECT_EQ(json("[mraid.getState(), mraid.getPlacementType()]"), R"(["default","interstitial"])");
}

TEST_F(MRAIDScriptTest, StatesFollowTheFrameworkAndCloseOrUnloadEndHidden) {
  load();
  // resize() is refused until valid properties have been set, so this has to come first.
  run(kGoodResize);
  run("mraid.resize()");
  // The two settings that kGoodResize leaves out are posted with their defaults, top-right and
  // true.
  EXPECT_EQ(takeActions(),
            std::vector<std::string>{
                "vmsg://tvx/mraid?a=resize&width=300&height=250&offsetX=0&offsetY=0&customClosePosition=top-right&allowOffscreen=true"});
  // The framework sends the state and then the resized size only: the position stays.
  send("onStateChanged", "{state: 'resized'}");
  send("onSizeChanged", "{width: 300, height: 250}");
  EXPECT_EQ(takeEvents(2), (std::vector<std::string>{R"(["stateChange","resized"])", R"(["sizeChange",300,250])"}));
  EXPECT_EQ(json("mraid.getCurrentPosition()"), R"({"x":35,"y":100,"width":300,"height":250})");
  // Resized ads resize again, expand and close back to default through the framework.
  run("mraid.resize(); mraid.expand(); mraid.close()");
  // Each call posts its own action, in the order of the calls. The web view's script changes no
  // state by itself here: the next check still reads "resized", because it is the framework's
  // onStateChanged that moves it.
  EXPECT_EQ(takeActions(),
            (std::vector<std::string>{
                "vmsg://tvx/mraid?a=resize&width=300&height=250&offsetX=0&offsetY=0&customClosePosition=top-right&allowOffscreen=true",
                "vmsg://tvx/open?custom_close=0&a=expand", "vmsg://tvx/close"}));
  EXPECT_EQ(run("mraid.getState()").stringValue(), "resized");
  send("onStateChanged", "{state: 'expanded'}");
  send("onStateChanged", "{state: 'expanded'}");  // no change, no event
  send("onStateChanged", "{state: 'gone'}");      // no state of MRAID's
  send("onSizeChanged", "{width: 390, height: 800, x: 0, y: 0}");
  send("onStateChanged", "{state: 'default'}");
  send("onSizeChanged", "{width: 320, height: 50, x: 35, y: 100}");
  send("onSizeChanged", "{width: 320, height: 50, x: 36, y: 100}");  // moved, same size: no sizeChange
  // Seven messages give four events. The repeated "expanded", the unknown "gone" and the move from
  // x 35 to 36 at the same size are silent.
  EXPECT_EQ(takeEvents(4), (std::vector<std::string>{R"(["stateChange","expanded"])", R"(["sizeChange",390,800])",
                                                     R"(["stateChange","default"])", R"(["sizeChange",320,50])"}));
  // Closing the default banner hides it, on a later turn, for good.
  EXPECT_EQ(run("mraid.close(); mraid.getState()").stringValue(), "default");
  EXPECT_EQ(takeEvents(1), std::vector<std::string>{R"(["stateChange","hidden"])"});
  EXPECT_EQ(takeActions(), std::vector<std::string>{"vmsg://tvx/close"});
  // Hidden is final: neither a new state nor a new size from the framework brings the ad back or
  // raises an event.
  send("onStateChanged", "{state: 'default'}");
  send("onSizeChanged", "{width: 100, height: 100}");
  EXPECT_EQ(takeEvents(), std::vector<std::string>{});
  EXPECT_EQ(run("mraid.getState()").stringValue(), "hidden");

  // Unload from the default state gives the slot up; an expanded ad goes back to default, as the
  // framework reports.
  load();
  takeEvents();
  run("mraid.unload()");
  EXPECT_EQ(takeActions(), std::vector<std::string>{"vmsg://tvx/mraid?a=unload"});
  EXPECT_EQ(takeEvents(1), std::vector<std::string>{R"(["stateChange","hidden"])"});
  load();
  // From here on the script should wait for the framework: unload() posts the same action as
  // before, but the next event is the framework's "default" and not "hidden".
  run("ZEPH_ReceiveMessage('onStateChanged', {state: 'expanded'})");
  takeEvents();
  run("mraid.unload()");
  EXPECT_EQ(takeActions(), std::vector<std::string>{"vmsg://tvx/mraid?a=unload"});
  send("onStateChanged", "{state: 'default'}");
  EXPECT_EQ(takeEvents(1), std::vector<std::string>{R"(["stateChange","default"])"});
  EXPECT_EQ(run("mraid.getState()").stringValue(), "default");
  // Unlike close(), unload() is accepted while loading. It hides the ad, and the ready message
  // that comes afterwards is ignored.
  load("", false);
  takeActions();
  run("mraid.unload()");
  EXPECT_EQ(takeEvents(1), std::vector<std::string>{R"(["stateChange","hidden"])"});
  send("onReadyEventReceived", "{}");
  EXPECT_EQ(takeEvents(), std::vector<std::string>{});
}

// Each call in a state or with arguments that MRAID refuses: an error on a later turn, nothing
// posted.
TEST_F(MRAIDScriptTest, RefusedCallsRaiseAsynchronousErrors) {
  // One refused call and how to reach it: `before` and `ready` are passed to load(), `setup` is
  // run next, and then `call` has to raise an error that names `action`.
  struct Case {
    const char* before;  // serving options
    bool ready;
    const char* setup;
    const char* call;
    const char* action;
  };
  // Resized and expanded are reached by a framework message, since the creative's own calls only
  // ask for them.
  const char* resized = "ZEPH_ReceiveMessage('onStateChanged', {state: 'resized'})";
  const char* expanded = "ZEPH_ReceiveMessage('onStateChanged', {state: 'expanded'})";
  const char* interstitial = "window.__tvxMRAIDPlacement = 'interstitial';";
  // Grouped by reason: first calls made while still loading, then calls the current state or
  // placement forbids, then unusable arguments, unsupported features and unknown event names. In
  // the last row the ad is resized, and a set without height and offsets is still refused.
  const std::vector<Case> cases = {
      {"", false, "", "mraid.resize()", "resize"},
      {"", false, "", "mraid.expand()", "expand"},
      {"", false, "", "mraid.close()", "close"},
      {"", false, "", "mraid.open('https://pages.tavrix.example/')", "open"},
      {"", false, "", "mraid.playVideo('https://pages.tavrix.example/v.mp4')", "playVideo"},
      {"", true, "", "mraid.resize()", "resize"},  // no resize properties yet
      {"", true, expanded, "mraid.resize()", "resize"},
      {"", true, expanded, "mraid.expand()", "expand"},
      {"", true, "mraid.close()", "mraid.close()", "close"},  // hidden
      {"", true, "mraid.unload()", "mraid.unload()", "unload"},
      {"", true, "mraid.unload()", "mraid.expand()", "expand"},
      {interstitial, true, kGoodResize, "mraid.resize()", "resize"},
      {interstitial, true, "", "mraid.expand()", "expand"},
      {"", true, "", "mraid.expand('javascript:alert(1)')", "expand"},
      {"", true, "", "mraid.expand(42)", "expand"},
      {"", true, "", "mraid.open()", "open"},
      {"", true, "", "mraid.playVideo('')", "playVideo"},
      {"", true, "", "mraid.storePicture('https://pages.tavrix.example/p.png')", "storePicture"},
      {"", true, "", "mraid.createCalendarEvent({description: 'x', start: '2030-01-01T10:00:00Z'})", "createCalendarEvent"},
      {"", true, "", "mraid.initVpaid({})", "initVpaid"},
      {"", true, "", "mraid.addEventListener('click', function () {})", "addEventListener"},
      {"", true, "", "mraid.addEventListener('ready', 'not a function')", "addEventListener"},
      {"", true, "", "mraid.removeEventListener('click')", "removeEventListener"},
      {"", true, "", "mraid.setOrientationProperties({forceOrientation: 'upside-down'})", "setOrientationProperties"},
      {"", true, "", "mraid.setOrientationProperties({allowOrientationChange: 'yes'})", "setOrientationProperties"},
      {"", true, "", "mraid.setOrientationProperties()", "setOrientationProperties"},
      {"", true, "", "mraid.setExpandProperties({width: 'wide'})", "setExpandProperties"},
      {"", true, "", "mraid.setExpandProperties(null)", "setExpandProperties"},
      {"", true, resized, "mraid.setResizeProperties({width: 300})", "setResizeProperties"},
  };
  // Each case loads a new page, so a hidden ad or stored properties from one case cannot decide
  // the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " | " + c.setup + " | " + c.call);
    load(c.before, c.ready);
    run(c.setup);
    // A setup that hides the ad: wait for it to be hidden.
    const std::string setup = c.setup;
    const bool hides = setup == "mraid.close()" || setup == "mraid.unload()";
    // The hidden state arrives on a later turn. Without waiting for its event, the call under test
    // would still find the default state, and the stateChange would be heard in place of the
    // error.
    takeEvents(hides ? 1 : 0);
    takeActions();
    expectError(c.call, c.action);
  }
}

TEST_F(MRAIDScriptTest, ResizePropertiesAreValidatedAndABadSetKeepsTheLastGoodOne) {
  load();
  // Before any call the size is 0 by 0, which is no usable size: resize() is refused until a set
  // has been accepted.
  EXPECT_EQ(json("mraid.getResizeProperties()"),
            R"({"width":0,"height":0,"offsetX":0,"offsetY":0,"customClosePosition":"top-right","allowOffscreen":true})");
  // Differs from the defaults in every property, so a later fall back to any default would show.
  // The unknown `extra` is left out of the answer.
  run("mraid.setResizeProperties({width: 200, height: 60, offsetX: -10, offsetY: 5, customClosePosition: 'bottom-left', "
      "allowOffscreen: false, extra: 1})");
  const std::string good =
      R"({"width":200,"height":60,"offsetX":-10,"offsetY":5,"customClosePosition":"bottom-left","allowOffscreen":false})";
  EXPECT_EQ(json("mraid.getResizeProperties()"), good);
  // Covers a missing value, a missing field, numbers that are not finite, a number given as text,
  // sides just under 50 (49 and 49.5), an unknown close position and a boolean given as text.
  for (const char* bad : {
           "undefined", "'300x250'", "{height: 250, offsetX: 0, offsetY: 0}", "{width: 300, height: NaN, offsetX: 0, offsetY: 0}",
           "{width: 300, height: 250, offsetX: '0', offsetY: 0}", "{width: 300, height: 250, offsetX: 0, offsetY: Infinity}",
           "{width: 49, height: 250, offsetX: 0, offsetY: 0}", "{width: 300, height: 49.5, offsetX: 0, offsetY: 0}",
           "{width: 300, height: 250, offsetX: 0, offsetY: 0, customClosePosition: 'middle'}",
           "{width: 300, height: 250, offsetX: 0, offsetY: 0, allowOffscreen: 'false'}"}) {
    SCOPED_TRACE(bad);
    expectError(std::string("mraid.setResizeProperties(") + bad + ")", "setResizeProperties");
    // Checked after each bad set, so a set that is partly good, such as width 300 with a NaN
    // height, must not be stored in part.
    EXPECT_EQ(json("mraid.getResizeProperties()"), good);
  }
  // The smallest allowed size and every close position pass; resize sends the last good one.
  for (const char* position : {"top-left", "top-center", "top-right", "center", "bottom-left", "bottom-center", "bottom-right"}) {
    run(std::string("mraid.setResizeProperties({width: 50, height: 50, offsetX: 0, offsetY: 0, customClosePosition: '") +
        position + "'})");
    EXPECT_EQ(json("mraid.getResizeProperties().customClosePosition"), std::string("\"") + position + "\"");
  }
  // The loop ends with "bottom-right", so that is the position the action carries.
  run("mraid.resize()");
  EXPECT_EQ(takeActions(), std::vector<std::string>{"vmsg://tvx/mraid?a=resize&width=50&height=50&offsetX=0&offsetY=0&"
                                                    "customClosePosition=bottom-right&allowOffscreen=true"});
  // None of the accepted sets above, nor the resize, raised an error.
  EXPECT_EQ(takeEvents(), std::vector<std::string>{});
}

TEST_F(MRAIDScriptTest, FrameworkErrorsAndListenersThatCallAgainFromTheirErrors) {
  load();
  send("onError", "{message: 'Resizing an ad is not allowed until the user interacts with the ad.', action: 'resize'}");
  // Missing fields reach the listener as empty strings, not as undefined.
  send("onError", "{}");
  EXPECT_EQ(takeEvents(2), (std::vector<std::string>{
                               R"(["error","Resizing an ad is not allowed until the user interacts with the ad.","resize"])",
                               R"(["error","",""])"}));
  // A test runner that answers each error with another bad call: every error comes on its own
  // turn, never inside the call, and the page stays responsive.
  run(R"JS(
    window.depth = 0; window.nested = 0; window.count = 0;
    mraid.addEventListener('error', function again() {
      if (window.depth > 0) window.nested++;
      if (++window.count >= 200) { mraid.removeEventListener('error', again); return; }
      window.depth++;
      mraid.setResizeProperties({width: -1});
      mraid.resize();
      window.depth--;
    });
    mraid.setResizeProperties({});
  )JS");
  // Each error leads to two more, as both calls in the listener are refused: 1, 2, 4 and so on,
  // which passes 200 in the eighth round (1 + 2 + ... + 128 = 255). The listener then removes
  // itself, which ends the chain.
  ASSERT_TRUE(runUntil([&] { return run("window.count").doubleValue(0) >= 200; }));
  // depth is above 0 only while the listener's own calls run, so nested counts errors delivered
  // inside a call.
  EXPECT_EQ(run("window.nested").doubleValue(-1), 0);
  // After the flood a good set and a resize still work, and exactly one action is posted.
  run(kGoodResize);
  run("mraid.resize()");
  EXPECT_EQ(takeActions().size(), 1u);
}

TEST_F(MRAIDScriptTest, ExposureAndViewabilityWaitForReadyThenFollowTheFramework) {
  load("", false);
  // The framework's 0/100 visibility, while no exposure message has come.
  send("onAdVisibilityChanged", "{visible: '1'}");
  // The message is kept back while loading: the getter still says false and the page has heard
  // nothing.
  EXPECT_EQ(json("[mraid.isViewable(), window.tvxEvents]"), "[false,[]]");
  run(kFrameworkReady);
  // Now the kept visibility is told, after "ready". Without an exposure message, visible is taken
  // as 100 percent with the whole 320x50 ad as the rectangle.
  EXPECT_EQ(takeEvents(3), (std::vector<std::string>{R"(["ready"])", R"(["viewableChange",true])",
                                                     R"(["exposureChange",100,{"x":0,"y":0,"width":320,"height":50},null])"}));
  send("onAdVisibilityChanged", "{visible: '1'}");  // no change, no event
  send("onAdVisibilityChanged", "{visible: '0'}");
  // Not visible becomes 0 percent, with null in place of a rectangle.
  EXPECT_EQ(takeEvents(2), (std::vector<std::string>{R"(["viewableChange",false])", R"(["exposureChange",0,null,null])"}));

  // The framework's exposure: the percentage and rectangle as sent; once it has come, visibility
  // adds nothing.
  send("onExposureChanged", "{exposedPercentage: 50, visibleRectangle: {x: 0, y: 25, width: 320, height: 25}, "
                            "occlusionRectangles: null}");
  // Says not visible while the exposure is 50 percent. It is ignored, since visibility has no say
  // once an exposure message has come.
  send("onAdVisibilityChanged", "{visible: '0'}");
  // Same percentage and rectangle as before. Leaving out occlusionRectangles counts the same as
  // null, so there is no event.
  send("onExposureChanged", "{exposedPercentage: 50, visibleRectangle: {x: 0, y: 25, width: 320, height: 25}}");
  // The numbers agree: 40x50 of 320x50 is 2000 of 16000, or 12.5 percent, and the occluded 280x50
  // is the rest.
  send("onExposureChanged", "{exposedPercentage: 12.5, visibleRectangle: {x: 0, y: 0, width: 40, height: 50}, "
                            "occlusionRectangles: [{x: 40, y: 0, width: 280, height: 50}]}");
  // A percentage above 100 is cut to 100, and the rectangle is accepted from the top level of the
  // message as well.
  send("onExposureChanged", "{exposedPercentage: 250, x: 0, y: 0, width: 320, height: 50}");
  send("onExposureChanged", "{exposedPercentage: 0, visibleRectangle: {x: 0, y: 0, width: 0, height: 0}}");
  // The 50 and the 0 percent messages each change viewability and so give two events; 12.5 and 100
  // give one each, six in all.
  EXPECT_EQ(takeEvents(6),
            (std::vector<std::string>{
                R"(["viewableChange",true])", R"(["exposureChange",50,{"x":0,"y":25,"width":320,"height":25},null])",
                R"(["exposureChange",12.5,{"x":0,"y":0,"width":40,"height":50},[{"x":40,"y":0,"width":280,"height":50}]])",
                R"(["exposureChange",100,{"x":0,"y":0,"width":320,"height":50},null])", R"(["viewableChange",false])",
                R"(["exposureChange",0,null,null])"}));
  EXPECT_FALSE(run("mraid.isViewable()").boolValue());

  // Exposure sent while loading: only the latest, after ready.
  load("", false);
  send("onExposureChanged", "{exposedPercentage: 100, visibleRectangle: {x: 0, y: 0, width: 320, height: 50}}");
  // Replaces the 100 percent message before it, so after ready the creative hears 30 alone: 15 of
  // 50 points of height.
  send("onExposureChanged", "{exposedPercentage: 30, visibleRectangle: {x: 0, y: 35, width: 320, height: 15}}");
  EXPECT_EQ(json("window.tvxEvents"), "[]");
  run(kFrameworkReady);
  EXPECT_EQ(takeEvents(3), (std::vector<std::string>{R"(["ready"])", R"(["viewableChange",true])",
                                                     R"(["exposureChange",30,{"x":0,"y":35,"width":320,"height":15},null])"}));
}

TEST_F(MRAIDScriptTest, AudioVolumeIsAPercentageOfDeviceAndAppVolume) {
  load("", false);
  // Device times app volume as a percentage: 0.8 x 1 gives 80. It is held until ready, like
  // exposure.
  send("volume", "{app_volume: 1, app_muted: 0, device_volume: 0.8}");
  EXPECT_EQ(json("window.tvxEvents"), "[]");
  run(kFrameworkReady);
  EXPECT_EQ(takeEvents(2), (std::vector<std::string>{R"(["ready"])", R"(["audioVolumeChange",80])"}));
  send("volume", "{app_volume: 0.5, app_muted: 0, device_volume: 0.5}");
  send("volume", "{app_volume: 0.5, app_muted: 0, device_volume: 0.5}");  // same: no event
  // Muting gives 0 even though both volumes are 1.
  send("volume", "{app_volume: 1, app_muted: 1, device_volume: 1}");
  // A device volume of 3 is cut to 100 percent. The app's fields are missing, and the mute sent
  // just before does not carry over.
  send("volume", "{device_volume: 3}");
  EXPECT_EQ(takeEvents(3), (std::vector<std::string>{R"(["audioVolumeChange",25])", R"(["audioVolumeChange",0])",
                                                     R"(["audioVolumeChange",100])"}));
}

TEST_F(MRAIDScriptTest, ExpandAndOrientationPropertiesReachTheFrameworksActions) {
  load();
  // The expand size defaults to the maximum size the framework sent, 390x800, not to the screen's
  // 390x844.
  EXPECT_EQ(json("[mraid.getExpandProperties(), mraid.getOrientationProperties()]"),
            R"([{"width":390,"height":800,"useCustomClose":false,"isModal":true},)"
            R"({"allowOrientationChange":true,"forceOrientation":"none"}])");
  run("mraid.setExpandProperties({width: 300, height: 400, useCustomClose: true, isModal: false});"
      "mraid.setOrientationProperties({allowOrientationChange: false, forceOrientation: 'landscape'});"
      "mraid.expand('https://creative.tavrix.example/part2.html?a=1&b=2')");
  // isModal was set to false but still reads true: the creative cannot change it.
  EXPECT_EQ(json("[mraid.getExpandProperties(), mraid.getOrientationProperties()]"),
            R"([{"width":300,"height":400,"useCustomClose":true,"isModal":true},)"
            R"({"allowOrientationChange":false,"forceOrientation":"landscape"}])");
  // setExpandProperties() posts nothing of its own; its custom close travels with the expand as
  // custom_close=1, next to the forced orientation. With a URL the action is a=webapp, where a
  // plain expand sent a=expand. The URL is percent-encoded, so its own & and = cannot be read as
  // parameters of the action.
  EXPECT_EQ(takeActions(),
            (std::vector<std::string>{
                "vmsg://tvx/mraid?a=setOrientationProperties&allowOrientationChange=false&forceOrientation=landscape",
                "vmsg://tvx/open?custom_close=1&o=landscape&a=webapp&u=https%3A%2F%2Fcreative.tavrix.example%2Fpart2.html%3Fa%3D1%26b%3D2"}));
  run("mraid.useCustomClose(false); mraid.open('https://pages.tavrix.example/landing.html');"
      "mraid.playVideo('https://pages.tavrix.example/v.mp4')");
  EXPECT_EQ(takeActions(), (std::vector<std::string>{"vmsg://tvx/customClose?custom_close=0",
                                                     "vmsg://tvx/open?a=browser&u=https%3A%2F%2Fpages.tavrix.example%2Flanding.html",
                                                     "vmsg://tvx/open?a=video&u=https%3A%2F%2Fpages.tavrix.example%2Fv.mp4"}));
  // useCustomClose() posts an action at once and also updates the stored expand property.
  EXPECT_FALSE(run("mraid.getExpandProperties().useCustomClose").boolValue());

  // The app's orientation: from the screen, and locked while the framework forces one.
  EXPECT_EQ(json("mraid.getCurrentAppOrientation()"), R"({"orientation":"portrait","locked":false})");
  send("onScreenInfoChanged", "{width: 844, height: 390, maxSizeWidth: 800, maxSizeHeight: 390, isOrientationLandscape: true}");
  EXPECT_EQ(json("mraid.getCurrentAppOrientation()"), R"({"orientation":"landscape","locked":false})");
  // The forced 'l' wins over a screen that is portrait by both its size and its flag, and it is
  // what sets locked to true.
  send("onScreenInfoChanged", "{width: 390, height: 844, maxSizeWidth: 390, maxSizeHeight: 800, isOrientationLandscape: false, "
                              "forcedOrientation: 'l'}");
  EXPECT_EQ(json("mraid.getCurrentAppOrientation()"), R"({"orientation":"landscape","locked":true})");
  // Property calls, opened URLs and screen changes raise no events, and none of the calls above
  // was refused.
  EXPECT_EQ(takeEvents(), std::vector<std::string>{});
}

TEST_F(MRAIDScriptTest, ListenersAreKeptOnceRemovedAndIsolated) {
  load();
  // Three listeners join the page's recorder on stateChange. The throw in the first must be
  // contained by the script, because an error that escaped would make run() fail.
  run(R"JS(
    window.heard = [];
    window.a = function (s) { heard.push('a:' + s); throw new Error('a listener fault'); };
    window.b = function (s) { heard.push('b:' + s); mraid.removeEventListener('stateChange', c); };
    window.c = function (s) { heard.push('c:' + s); };
    mraid.addEventListener('stateChange', a);
    mraid.addEventListener('stateChange', a);
    mraid.addEventListener('stateChange', b);
    mraid.addEventListener('stateChange', c);
    ZEPH_ReceiveMessage('onStateChanged', {state: 'resized'});
    mraid.removeEventListener('stateChange', a);
    ZEPH_ReceiveMessage('onStateChanged', {state: 'default'});
    mraid.removeEventListener('stateChange');
    ZEPH_ReceiveMessage('onStateChanged', {state: 'resized'});
  )JS");
  // Twice added is once heard, a throwing listener stops no other, one removed by an earlier
  // listener is not called, and removing without a listener removes them all (the recorder too).
  EXPECT_EQ(json("heard"), R"(["a:resized","b:resized","b:default"])");
  // The recorder heard the first two changes. The third came after all listeners were removed, so
  // it is missing here although the state did change.
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{R"(["stateChange","resized"])", R"(["stateChange","default"])"}));
  // Unknown messages and hostile parameters change nothing.
  run("ZEPH_ReceiveMessage('toString', {}); ZEPH_ReceiveMessage('constructor'); ZEPH_ReceiveMessage('onSizeChanged', 'x');"
      "ZEPH_ReceiveMessage('onStateChanged', null); ZEPH_ReceiveMessage('onScreenInfoChanged', {width: 'wide'})");
  // The state is still the "resized" of the third message. 'toString' and 'constructor' are names
  // every plain JavaScript object inherits, so looking them up must not find a message handler; a
  // width that is not a number leaves the stored screen size alone.
  EXPECT_EQ(json("[mraid.getState(), mraid.getScreenSize()]"), R"(["resized",{"width":390,"height":844}])");
}

}  // namespace
}  // namespace tvx::testing
