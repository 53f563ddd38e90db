/*
 * Tests the request signal, the click text and the ad-domain match against the real module,
 * decoding its payloads instead of comparing their bytes. The fixture sets the ad domains, so the
 * expected answers do not rest on the defaults. Click tests place a view in a visible window
 * first, as the payload draws on facts of the view that can be read on the main thread alone.
 */
#include "signals/TVXGestureSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLUtilities.h"
#include "include/TavrixMobileAds/TavrixMobileAds.h"
#include "interaction_signals/InteractionSignals.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"
#include "signals/TVXSignalSourceKeys.h"
#include "signals/TVXSignals.h"
#include "testing/SignalPayloadDecoder.h"
#include "testing/SignalsTest.h"

namespace {

using tvx::Dictionary;
using tvx::URL;
using tvx::testing::decodeSignal;

class TVXGestureSignalsTest : public tvx::testing::SignalsTest {
 protected:
  void SetUp() override {
    SignalsTest::SetUp();
    // One suffix has a leading dot and one has none; both forms must match the domain itself and
    // hosts under it.
    tvx::setSetting(tvx::settings::AdDomainSuffixes, tvx::Array{".ads.example", "click.test"});
  }
  void TearDown() override {
    ggi_r();
    gd_wpo(10);
    SignalsTest::TearDown();
  }

  static std::string clickURL(const std::string& url, const std::shared_ptr<tvx::View>& view = nullptr) {
    auto result = TVXGestureClickURLWithURL(URL::parse(url), view, nullptr);
    // "(none)" tells a missing result apart from a URL with empty text.
    return result ? result->absoluteString() : "(none)";
  }
  // The text of the "ms" item of a URL's query.
  static std::string msText(const std::string& url) {
    auto value = TVXURLParameterValueForKey(URL::parse(url), "ms");
    // The lookup returns the value without its key, while decodeSignal takes the full "ms=payload"
    // text, so the key is put back.
    return value ? "ms=" + *value : "";
  }
};

TEST_F(TVXGestureSignalsTest, HostMatchesDomainsAtLabelBoundaries) {
  // "badads.example" ends in the right letters but has no dot before them, "ads.example.evil.test"
  // has the domain at the wrong end, and the file URL has no host to match.
  struct Case {
    const char* url;
    bool expected;
  } cases[] = {
      {"https://ads.example/x", true},          {"https://www.ads.example/x", true},
      {"https://WWW.Ads.Example/x", true},      {"https://badads.example/x", false},
      {"https://ads.example.evil.test/x", false}, {"https://click.test/x", true},
      {"https://a.click.test/x", true},         {"https://xclick.test/x", false},
      {"file:///tmp/ads.example", false},       {"https://other.example/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TVXIsTavrixAdURL(URL::parse(c.url)), c.expected) << c.url;
  EXPECT_FALSE(TVXIsTavrixAdURL(std::nullopt));
}

TEST_F(TVXGestureSignalsTest, RequestSignalIsOneDecodableMsEntryThroughTheRegistry) {
  Dictionary direct = TVXGestures();
  // Fatal assertions, because at() below throws when the key is missing.
  ASSERT_EQ(direct.size(), 1u);
  ASSERT_TRUE(direct.count("ms"));
  EXPECT_TRUE(ggi_started());
  auto payload = decodeSignal("ms=" + direct.at("ms").stringValue());
  EXPECT_EQ(payload.integer(27), 1);  // request kind
  EXPECT_EQ(payload.string(1), TVXSDKVersionString);

  // The same check along the deferred path, where the facts are taken on the main queue and the
  // payload is packed when the entries are written.
  Dictionary collected = collect(TVXSignalSourceKeyGesture, TVXStaticGesturesSignalSource());
  ASSERT_TRUE(collected.count("ms"));
  EXPECT_EQ(decodeSignal("ms=" + collected.at("ms").stringValue()).integer(27), 1);
}

TEST_F(TVXGestureSignalsTest, ClickURLsOfTheMakerGainTheClickTextBeforeAdurl) {
  // The view spans x 20 to 320 and y 300 to 550, so it lies wholly inside the 390 by 844 window.
  auto window = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
  auto view = tvx::View::create(tvx::Rect(20, 300, 300, 250));
  window->addSubview(view);
  window->makeKeyAndVisible();

  std::string url = clickURL("https://www.ads.example/aclk?ai=CLK1&adurl=https://shop.example/", view);
  std::string ms = msText(url);
  ASSERT_FALSE(ms.empty()) << url;
  // Comparing the whole URL fixes the position of the new item, between "ai" and "adurl", and
  // shows that "adurl" keeps its text unescaped.
  EXPECT_EQ(url, "https://www.ads.example/aclk?ai=CLK1&" + ms + "&adurl=https://shop.example/");
  auto payload = decodeSignal(ms);
  EXPECT_EQ(payload.integer(27), 2);  // click kind
  EXPECT_EQ(payload.string(28), "CLK1");

  // Without "ai": appended while the setting is on, left alone when it is off.
  std::string bare = clickURL("https://ads.example/aclk", view);
  // rfind with position 0 is a starts-with test; the payload after "ms=" is not fixed, so it
  // cannot be compared.
  EXPECT_EQ(bare.rfind("https://ads.example/aclk?ms=", 0), 0u) << bare;
  tvx::setSetting(tvx::settings::AppendSpamSignalWithoutAi, false);
  EXPECT_EQ(clickURL("https://ads.example/aclk?x=1", view), "https://ads.example/aclk?x=1");
  // The setting governs URLs without "ai" alone; this one has it and still gains the text.
  EXPECT_EQ(msText(clickURL("https://ads.example/aclk?ai=Z", view)).empty(), false);

  // Other hosts and look-alikes come back unchanged.
  for (const char* other : {"https://shop.example/p?ai=1", "https://notads.example/p?ai=1"}) EXPECT_EQ(clickURL(other, view), other);
}

TEST_F(TVXGestureSignalsTest, FailedClickPayloadAppendsDigitFive) {
  auto window = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
  auto view = tvx::View::create(tvx::Rect(20, 300, 300, 250));
  window->addSubview(view);
  window->makeKeyAndVisible();
  // With the module already running, the click below can fail for its missing view facts but not
  // for a late start.
  TVXGestures();  // starts the module on the main thread
  // Off the main thread the view facts cannot be read, so the module has no payload.
  std::string url;
  // The join comes before the read of url, so the two threads never use it at once.
  std::thread([&] { url = clickURL("https://ads.example/aclk?ai=A", view); }).join();
  // The module still reports success with the text "ms=5"; had it reported failure, the URL would
  // have come back unchanged.
  EXPECT_EQ(url, "https://ads.example/aclk?ai=A&ms=5");
}

}  // namespace
