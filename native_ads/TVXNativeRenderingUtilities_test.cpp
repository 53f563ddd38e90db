/*
 * Checks the shared rendering helpers with small tables of inputs and expected results. The asset
 * tests call the function on a dictionary and read the entries back, while the video test loads a
 * real page and asks it what it was given. Base URLs and sizes are plain text checks without a
 * page, and the last test replays the seeds of a fuzz target compiled into this file.
 */
#include "native_ads/TVXNativeRenderingUtilities.h"

#include <gtest/gtest.h>

#include "foundation/TVXErrors.h"

// The native media text fuzz target's checks, replayed below over its seeds.
#define TVX_FUZZ_NO_ENTRY
// The do-while makes the check a single statement that takes a semicolon, so it also works as the
// body of an if with an else.
#define TVX_FUZZ_CHECK(condition) \
  do {                            \
    EXPECT_TRUE(condition) << #condition; \
  } while (0)
#include "fuzz/native_media_text_fuzz.cpp"
#include "native_ads/TVXMediaContentTest.h"
#include "settings/TVXSettings.h"
#include "testing/FuzzCorpus.h"

namespace {

using tvx::Value;

class NativeRenderingUtilitiesTest : public tvx::testing::MediaContentTest {};

TEST_F(NativeRenderingUtilitiesTest, SharedAssetsTakeStringsAndTheRating) {
  // "body" starts with a text and the configuration gives it a number, so the test can tell an
  // entry left alone from one erased or overwritten.
  TVXNativeAdAssetDictionary assets{{"body", std::string("kept")}};
  TVXConfigureSharedSingleNativeAssets(assets, Value::dictionary({{"headline", "Shoes"},
                                                                  {"call_to_action", "Buy"},
                                                                  {"body", 7},
                                                                  {"store", "Store"},
                                                                  {"price", "$1"},
                                                                  {"advertiser", "Maker"},
                                                                  {"rating", 4.5}}));
  // Gives nothing both for an absent key and for a value that isn't text, so either mistake shows
  // up as a plain mismatch.
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = assets.find(key);
    if (it == assets.end() || !std::holds_alternative<std::string>(it->second)) return std::nullopt;
    return std::get<std::string>(it->second);
  };
  EXPECT_EQ(text("headline"), "Shoes");
  EXPECT_EQ(text("call_to_action"), "Buy");
  EXPECT_EQ(text("body"), "kept") << "a mistyped entry leaves the key as it was";
  EXPECT_EQ(text("store"), "Store");
  EXPECT_EQ(text("price"), "$1");
  EXPECT_EQ(text("advertiser"), "Maker");
  ASSERT_TRUE(std::holds_alternative<tvx::DecimalNumber>(assets["star_rating"]));
  EXPECT_EQ(std::get<tvx::DecimalNumber>(assets["star_rating"]).stringValue(), "4.5");

  TVXNativeAdAssetDictionary textRating;
  // The rating as text is not a number and must leave no key, even though "4.5" could be parsed as
  // one.
  TVXConfigureSharedSingleNativeAssets(textRating, Value::dictionary({{"rating", "4.5"}}));
  EXPECT_EQ(textRating.count("star_rating"), 0u);
}

TEST_F(NativeRenderingUtilitiesTest, TestLabelPrefixesTheHeadline) {
  struct Case {
    const char* name;
    Value configuration;
    bool settingOn;
    std::optional<std::string> headline;
  };
  const std::vector<Case> cases = {
      {"default label", Value::dictionary({{"headline", "Shoes"}, {"render_test_label", true}}), true, "Test mode: Shoes"},
      {"own label", Value::dictionary({{"headline", "Shoes"}, {"render_test_label", true}, {"test_label_text", "Demo"}}), true,
       "Demo: Shoes"},
      {"label off", Value::dictionary({{"headline", "Shoes"}}), true, "Shoes"},
      {"setting off", Value::dictionary({{"headline", "Shoes"}, {"render_test_label", true}}), false, "Shoes"},
      {"no headline", Value::dictionary({{"render_test_label", true}}), true, std::nullopt},
  };
  for (const auto& c : cases) {
    // Set in each case so that no case depends on the value left by the one before.
    setSettings({{std::string(tvx::settings::NativeTestAdLabelEnabled.name), c.settingOn}});
    TVXNativeAdAssetDictionary assets;
    TVXConfigureSharedSingleNativeAssets(assets, c.configuration);
    auto it = assets.find("headline");
    std::optional<std::string> headline;
    // Read only when the key exists, so "no headline" compares as nothing and also shows that the
    // label alone doesn't create a headline.
    if (it != assets.end()) headline = std::get<std::string>(it->second);
    EXPECT_EQ(headline, c.headline) << c.name;
  }
}

TEST_F(NativeRenderingUtilitiesTest, RenderVideoCallsThePageWithTheConfiguration) {
  auto view = TVXWebAdView::create(tvx::Rect(0, 0, 320, 180), TVXEventContext::rootContext());
  bool loaded = false;
  view->loadURL(TVXSettings::sharedInstance()->stringForKey(tvx::settings::MediaContentVideoSupportURL),
                [&](const tvx::ErrorRef&) { loaded = true; });
  // The script needs the loaded page, because the test reads the calls back from its
  // window.rendered list.
  ASSERT_TRUE(runUntil([&] { return loaded; }));

  tvx::ErrorRef error = TVXRenderVideoDictionary(view, Value());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 22);
  EXPECT_EQ(error->localizedDescription(), "Video configuration must not be nil.");
  // The number 5 is not null, so it passes the first check and is refused by the serialiser
  // instead.
  tvx::ErrorRef notJSON = TVXRenderVideoDictionary(view, Value(5));
  ASSERT_TRUE(notJSON);
  EXPECT_EQ(notJSON->code(), 22);
  EXPECT_EQ(evaluate(view, "window.rendered.length"), Value(0)) << "nothing evaluated after an error";

  // A line separator inside a string must not end the script's line.
  const std::string text = "a\xE2\x80\xA8" "b";
  EXPECT_EQ(TVXRenderVideoDictionary(view, Value::dictionary({{"url", "https://v.example/clip.mp4"}, {"text", text}})), nullptr);
  EXPECT_EQ(evaluate(view, "window.rendered.length"), Value(1));
  EXPECT_EQ(evaluate(view, "window.rendered[0].url"), Value("https://v.example/clip.mp4"));
  // The separator arrives unchanged: the escaping affects only the script text, not the string the
  // page receives.
  EXPECT_EQ(evaluate(view, "window.rendered[0].text"), Value(text));
}

TEST(NativeHTMLBaseURLTest, OnlyWebOriginsAndBlank) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "about:blank"},
      {"about:blank", "about:blank"},
      {"https://ads.example/page/", "https://ads.example/page/"},
      {"HTTP://ads.example/", "HTTP://ads.example/"},
      {"file:///etc/passwd", "about:blank"},
      {"javascript:alert(1)", "about:blank"},
      {"data:text/html,hi", "about:blank"},
      {"about:srcdoc", "about:blank"},
      {"https://", "about:blank"},
      {"not a url", "about:blank"},
      {"", "about:blank"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(TVXNativeHTMLBaseURLString(input), expected) << input.value_or("(none)");
  }
}

TEST(NativeSizeFromStringTest, ReadsBracedPairsOnly) {
  // An empty pair of braces is the zero size that refused text gives. Spaces, negative numbers and
  // exponents are accepted, so 2e2 reads as 200, while a missing comma or brace, a leading plus or
  // anything after the closing brace refuses the whole text.
  const std::vector<std::pair<std::string, tvx::Size>> cases = {
      {"{640, 360}", {640, 360}}, {" { 1.5 ,2e2 } ", {1.5, 200}}, {"{-3, 4}", {-3, 4}}, {"{640 360}", {}},
      {"640, 360", {}},           {"{640, 360", {}},              {"{nan, 1}", {}},     {"{1, 2} x", {}},
      {"", {}},                   {"{+1, 2}", {}},
  };
  for (const auto& [text, size] : cases) {
    EXPECT_EQ(tvx::sizeFromBracedString(text), size) << text;
  }
}

TEST(NativeMediaTextFuzzReplay, SeedsOfTheFuzzTargetHold) {
  tvx::testing::replayFuzzCorpus("native_media_text_fuzz",
                                 [](const uint8_t* data, size_t size) { tvx::fuzz::checkNativeMediaTextInput(data, size); });
}

}  // namespace
