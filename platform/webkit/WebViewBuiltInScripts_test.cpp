// The built-in page scripts of the settings defaults, run in real pages of the web view.
#include <gtest/gtest.h>

#include <vector>

#include "platform/webkit/WebView.h"
#include "settings/TVXSettingsDefaults.h"
#include "testing/PlatformTest.h"

namespace tvx {
namespace {

struct PolicyRecorder : WebNavigationDelegate {
  std::vector<std::string> vmsgURLs;
  bool finished = false;
  void webViewDecidePolicyForNavigationAction(const WebViewRef&, const NavigationAction& action,
                                              std::function<void(NavigationActionPolicy)> decide) override {
    if (action.request.url().rfind("vmsg://", 0) == 0) {
      vmsgURLs.push_back(action.request.url());
      decide(NavigationActionPolicy::Cancel);
      return;
    }
    decide(NavigationActionPolicy::Allow);
  }
  void webViewDidFinishNavigation(const WebViewRef&) override { finished = true; }
};

// Views are built from one configuration, so a test adds its scripts before load(). The fixture
// owns the delegate because a view holds it only weakly.
class WebViewBuiltInScriptsTest : public testing::PlatformTest {
 protected:
  std::string script(const char* key) { return defaults[key].stringValue(); }
  WebViewRef load(const std::string& html) {
    auto view = WebView::create(Rect(0, 0, 320, 480), configuration);
    view->setNavigationDelegate(delegate);
    view->loadHTMLString(html, "https://ads.example/");
    EXPECT_TRUE(runUntil([&] { return delegate->finished; }));
    return view;
  }
  // Turns the asynchronous evaluation into a plain call by waiting until the completion has set
  // done; a script error fails the test and names the source.
  Value evaluate(const WebViewRef& view, const std::string& source) {
    bool done = false;
    Value result;
    view->evaluateJavaScript(source, [&](const Value& v, const ErrorRef& e) {
      EXPECT_FALSE(e) << source << ": " << (e ? e->description() : "");
      result = v;
      done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done; }));
    return result;
  }
  void addScript(const std::string& source, UserScriptInjectionTime when, bool mainFrameOnly) {
    configuration->userContentController->addUserScript({source, when, mainFrameOnly});
  }

  Dictionary defaults = TVXSettingsDefaults();
  std::shared_ptr<WebViewConfiguration> configuration = WebViewConfiguration::create();
  std::shared_ptr<PolicyRecorder> delegate = std::make_shared<PolicyRecorder>();
};

TEST_F(WebViewBuiltInScriptsTest, ViewportScriptAddsOrRewritesTheViewportMeta) {
  addScript(script(TVXSettingsKeyWebViewViewportScript), UserScriptInjectionTime::AtDocumentEnd, true);
  const std::string expected = "width=device-width,initial-scale=1,minimum-scale=1,maximum-scale=1,user-scalable=no,viewport-fit=cover";
  auto added = load("<html><head><title>t</title></head><body></body></html>");
  // The leading count proves there is a single viewport tag: had the script added one beside the
  // existing tag in the second case, the result would start with 2.
  EXPECT_EQ(evaluate(added, "var m = document.head.querySelectorAll('meta[name=viewport]'); m.length + '|' + m[0].content"),
            Value("1|" + expected));
  // Still true from the first load; left so, the next load() would stop waiting at once.
  delegate->finished = false;
  auto rewritten = load("<html><head><meta name='viewport' content='width=100'></head><body></body></html>");
  EXPECT_EQ(evaluate(rewritten, "var m = document.querySelectorAll('meta[name=viewport]'); m.length + '|' + m[0].getAttribute('content')"),
            Value("1|" + expected));
}

TEST_F(WebViewBuiltInScriptsTest, ContentSizeMessengerReportsEachChangeOnce) {
  addScript(script(TVXSettingsKeyDynamicContentSizeScript), UserScriptInjectionTime::AtDocumentEnd, true);
  // The absolutely positioned box is 900px tall but out of the flow, so the expected report is the
  // ad's 100, not 900.
  auto view = load("<body style='margin:0'><div id='ad' style='height:100px'></div>"
                   "<div style='position:absolute;top:0;height:900px'></div></body>");
  ASSERT_TRUE(runUntil([&] { return delegate->vmsgURLs.size() == 1; }));
  EXPECT_EQ(delegate->vmsgURLs[0], std::string(kSettingsContentSizeMessageURLPrefix) + "100");
  EXPECT_EQ(evaluate(view, "ZEPH_GetContentHeight()"), Value(100));
  EXPECT_EQ(evaluate(view, "getComputedStyle(document.getElementById('TVXReflowMessenger')).display"), Value("none"));

  // Two mutations in one script, a new height and an added empty paragraph, must give a single
  // further report, of 250.
  evaluate(view, "document.getElementById('ad').style.height = '250px'; document.body.appendChild(document.createElement('p'))");
  ASSERT_TRUE(runUntil([&] { return delegate->vmsgURLs.size() == 2; }));
  EXPECT_EQ(delegate->vmsgURLs[1], std::string(kSettingsContentSizeMessageURLPrefix) + "250");
  // A change that leaves the height alone reports nothing.
  evaluate(view, "document.getElementById('ad').setAttribute('data-x', '1')");
  // Runs what is already queued, so that an unwanted third report would be counted.
  drainMainQueue();
  EXPECT_EQ(delegate->vmsgURLs.size(), 2u);
}

TEST_F(WebViewBuiltInScriptsTest, PermissionOverrideSilencesDialogsAndDeviceAccess) {
  addScript(script(TVXSettingsKeyOverrideWebViewPermissionAPIScript), UserScriptInjectionTime::AtDocumentStart, false);
  auto view = load("<script>window.answers = [alert('x'), confirm('y'), prompt('z'), "
                   "navigator.geolocation.getCurrentPosition(function(){}), navigator.mediaDevices.getUserMedia({})];"
                   "</script>");
  // Compared inside the page because undefined reaches native code as null, which would hide a
  // prompt() that returned null. The calls sit in an inline script, so the override has to be in
  // place at document start.
  EXPECT_EQ(evaluate(view, "answers.map(function(a) { return a === undefined; }).join()"), Value("true,true,true,true,true"));
}

TEST_F(WebViewBuiltInScriptsTest, MRAIDRedirectPointsThePlainScriptAtTheSDKOne) {
  const std::string mraid = "data:text/javascript,window.mraidSource%3D'sdk'";
  addScript(TVXScriptByReplacingStringPlaceholder(script(TVXSettingsKeyMRAIDRedirectScript), kSettingsMRAIDURLPlaceholder, mraid),
            UserScriptInjectionTime::AtDocumentStart, true);
  // Both URLs carry their script inline, %3D standing for = and %22 for a quote. The page's own
  // sets "page" and ends in //mraid.js, a mere comment when run; seen is taken in the body, after
  // the head script, so "sdk" shows that the other URL was loaded instead.
  auto view = load("<head><script src='data:text/javascript,window.mraidSource%3D%22page%22;//mraid.js'></script>"
                   "</head><body><script>window.seen = window.mraidSource;</script></body>");
  EXPECT_EQ(evaluate(view, "seen"), Value("sdk"));
}

TEST_F(WebViewBuiltInScriptsTest, AppLevelSignalsLandInThePageGlobal) {
  const std::string json = R"({"js":"emVwaA=="})";
  const std::string base64 = "eyJqcyI6ImVtVndhQT09In0=";  // the JSON text, base64-encoded
  addScript(TVXScriptByReplacingStringPlaceholder(script(TVXSettingsKeyPAWAppLevelSignalsScript), kSettingsAppLevelSignalsPlaceholder, base64),
            UserScriptInjectionTime::AtDocumentStart, true);
  auto view = load("<p>page</p>");
  // Two layers of base64: the injected script undoes the outer one, giving an object whose js is
  // still "emVwaA==", and atob here turns that into "zeph".
  EXPECT_EQ(evaluate(view, "JSON.stringify(qrxSdk.as) + '|' + atob(qrxSdk.as.js)"), Value(json + "|zeph"));
}

}  // namespace
}  // namespace tvx
