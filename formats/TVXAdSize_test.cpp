/*
 * Checks how ad sizes are built, validated, compared, resolved to points, named, boxed and parsed
 * from dictionaries and strings. An ad size is a pair of dimensions plus a flags word, and the
 * flags decide how the dimensions are read. Sizes that depend on the device are worked out for a
 * 390 x 844 screen. The shared device object holds a recorded copy of the screen and idiom, so a
 * test that changes either must call recacheDevice() before it looks at a size again.
 */
#include "TavrixMobileAds/TVXAdSize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/TVXErrors.h"
#include "platform/foundation/Device.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"
#include "signals/TVXDevice.h"
#include "signals/TVXDeviceOrientationSignals.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

// NaN is unequal even to itself, so same() could not match a size that holds it. Such sizes go
// only through the validity checks.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Exact match of dimensions and flags. TVXAdSizeEqualToSize() is looser, as it accepts smart
// banners whose dimensions differ, so it would hide a wrong stored size.
bool same(TVXAdSize a, TVXAdSize b) { return a.size == b.size && a.flags == b.flags; }

// Prints the flags in decimal for failure messages: 0x40 shows as 64.
std::string show(TVXAdSize s) { return tvx::toString(s.size) + " flags " + std::to_string(s.flags); }

class AdSizeTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    recacheDevice();
  }
  // The idiom is reset before the device is recorded again; in the other order the shared object
  // would carry a test's fake idiom into the next test.
  void TearDown() override {
    tvx::Device::resetForTesting();
    recacheDevice();
    PlatformTest::TearDown();
  }
  // The shared device object records the screen and idiom as they are now.
  void recacheDevice() {
    TVXDevice::sharedInstance()->cacheParameters();
    // Lets work queued by the recording finish before a test reads the result.
    runUntilIdle();
  }
};

// In the flags, 0x1 marks a custom size, 0x2 full width, 0x8 landscape, 0x20 fluid, 0x40 anchored,
// 0x80 inline and 0x100 interscroller, so full width landscape is 0x1 + 0x2 + 0x8 = 0xb.
// Dimensions that match a standard size give that constant, while 320 x 51 misses the banner by
// one point and becomes custom. The adaptive builders drop fractions: 300.5 x 250.9 gives 300 x
// 250.
TEST_F(AdSizeTest, BuildersMakeTheirKinds) {
  // The last rows show that adaptive flags replace the old ones instead of joining them: 0x1 given
  // 0x88 becomes 0x88, not 0x89. The interscroller flag 0x100 is not taken there, so the size
  // comes back unchanged.
  struct Case {
    const char* name;
    TVXAdSize made, expected;
  } cases[] = {
      {"standard", TVXAdSizeFromCGSize({320, 50}), TVXAdSizeBanner},
      {"standard skyscraper", TVXAdSizeFromCGSize({120, 600}), TVXAdSizeSkyscraper},
      {"custom", TVXAdSizeFromCGSize({320, 51}), {{320, 51}, 0x1}},
      {"minus one is invalid", TVXAdSizeFromCGSize({-1, -1}), TVXAdSizeInvalid},
      {"fluid", TVXFluidAdSizeFromCGSize({300, 0}), {{300, 0}, 0x20}},
      {"full width portrait", TVXAdSizeFullWidthPortraitWithHeight(70), {{0, 70}, 0x3}},
      {"full width landscape", TVXAdSizeFullWidthLandscapeWithHeight(40), {{0, 40}, 0xb}},
      // 390 x 844 screen: caps of 90 (portrait) and 59 (landscape, 58.5 rounded up).
      {"anchored portrait", TVXPortraitAnchoredAdaptiveBannerAdSizeWithWidth(390), {{390, 61}, 0x40}},
      {"anchored landscape", TVXLandscapeAnchoredAdaptiveBannerAdSizeWithWidth(844), {{844, 59}, 0x40}},
      {"anchored at least 50", TVXPortraitAnchoredAdaptiveBannerAdSizeWithWidth(200), {{200, 50}, 0x40}},
      {"anchored 640", TVXPortraitAnchoredAdaptiveBannerAdSizeWithWidth(640), {{640, 81}, 0x40}},
      {"anchored floors the width", TVXPortraitAnchoredAdaptiveBannerAdSizeWithWidth(320.9), {{320, 50}, 0x40}},
      // Band edges are strict: each edge takes the lower band.
      {"anchored 432", TVXPortraitAnchoredAdaptiveBannerAdSizeWithWidth(432), {{432, 68}, 0x40}},
      {"anchored 433", TVXPortraitAnchoredAdaptiveBannerAdSizeWithWidth(433), {{433, 68}, 0x40}},
      {"anchored 526", TVXPortraitAnchoredAdaptiveBannerAdSizeWithWidth(526), {{526, 68}, 0x40}},
      {"anchored 527", TVXPortraitAnchoredAdaptiveBannerAdSizeWithWidth(527), {{527, 68}, 0x40}},
      {"anchored 632", TVXPortraitAnchoredAdaptiveBannerAdSizeWithWidth(632), {{632, 81}, 0x40}},
      {"anchored 633", TVXPortraitAnchoredAdaptiveBannerAdSizeWithWidth(633), {{633, 81}, 0x40}},
      {"anchored 655", TVXPortraitAnchoredAdaptiveBannerAdSizeWithWidth(655), {{655, 81}, 0x40}},
      {"anchored 656", TVXPortraitAnchoredAdaptiveBannerAdSizeWithWidth(656), {{656, 81}, 0x40}},
      {"inline portrait", TVXPortraitInlineAdaptiveBannerAdSizeWithWidth(320.7), {{320, 0}, 0x80}},
      {"inline landscape", TVXLandscapeInlineAdaptiveBannerAdSizeWithWidth(600), {{600, 0}, 0x88}},
      {"inline max height", TVXInlineAdaptiveBannerAdSizeWithWidthAndMaxHeight(300.5, 250.9), {{300, 250}, 0x80}},
      {"interscroller portrait", TVXPortraitInterscrollerAdSizeWithWidth(300.2), {{300, 0}, 0x100}},
      {"interscroller landscape", TVXLandscapeInterscrollerAdSizeWithWidth(300), {{300, 0}, 0x108}},
      {"adaptive flags taken", TVXAdSizeWithSizeAndAdaptiveFlags(TVXAdSizeBanner, 0x40), {{320, 50}, 0x40}},
      {"inline flags taken", TVXAdSizeWithSizeAndAdaptiveFlags({{320, 50}, 0x1}, 0x88), {{320, 50}, 0x88}},
      {"other flags ignored", TVXAdSizeWithSizeAndAdaptiveFlags({{320, 50}, 0x1}, 0x100), {{320, 50}, 0x1}},
  };
  for (const auto& c : cases) EXPECT_TRUE(same(c.made, c.expected)) << c.name << ": " << show(c.made);
}

TEST_F(AdSizeTest, CurrentOrientationBuildersFollowTheWindow) {
  auto app = tvx::Application::sharedApplication();
  auto window = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
  window->makeKeyAndVisible();
  EXPECT_EQ(TVXCurrentOrientationInlineAdaptiveBannerAdSizeWithWidth(300).flags, 0x80u);
  EXPECT_EQ(TVXCurrentOrientationInterscrollerAdSizeWithWidth(300).flags, 0x100u);
  // A width of 844 reaches the height cap in both orientations, so the height alone tells which
  // cap was used: 90 here, 59 after the rotation.
  EXPECT_EQ(TVXCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(844).size.height, 90);
  app->rotateToOrientationForTesting(tvx::kInterfaceOrientationLandscapeRight);
  drainMainQueue();
  EXPECT_EQ(TVXCurrentOrientationInlineAdaptiveBannerAdSizeWithWidth(300).flags, 0x88u);
  EXPECT_EQ(TVXCurrentOrientationInterscrollerAdSizeWithWidth(300).flags, 0x108u);
  EXPECT_TRUE(same(TVXCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(844), {{844, 59}, 0x40}));
}

// Runs the plain check and the one with an error over the same table, so the two cannot drift
// apart. A negative width alone passes, but a NaN or infinite dimension fails whatever the flags,
// even when it comes out of a builder.
TEST_F(AdSizeTest, ValidityAndItsError) {
  struct Case {
    TVXAdSize size;
    bool valid;
  } cases[] = {
      {TVXAdSizeInvalid, false},
      {{{-1, 5}, 0}, true},
      {{{5, -1}, 0}, false},  // no view takes a negative height
      {{{-1, -1}, 0x1}, false},
      {{{0, 0}, 0}, true},
      {TVXAdSizeFluid, true},
      {kTVXAdSizeSmartBannerLandscape, true},
      {{{kNaN, 50}, 0x1}, false},
      {{{320, kInf}, 0x1}, false},
      {{{320, kNaN}, 0x20}, false},
      {TVXInlineAdaptiveBannerAdSizeWithWidthAndMaxHeight(kNaN, 100), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsTVXAdSizeValid(c.size), c.valid) << show(c.size);
    // A new null error for each case, so that a valid size is also shown to leave it unset.
    tvx::ErrorRef error;
    EXPECT_EQ(TVXAdSizeIsValid(c.size, &error), c.valid) << show(c.size);
    if (c.valid) {
      EXPECT_FALSE(error);
    } else {
      // Ends the test when there is no error, since the next lines dereference it.
      ASSERT_TRUE(error);
      EXPECT_EQ(error->domain(), TVXErrorDomain);
      EXPECT_EQ(error->code(), 12);
      EXPECT_EQ(error->localizedDescription(), "Invalid ad size.");
    }
  }
  EXPECT_FALSE(TVXAdSizeIsValid(TVXAdSizeInvalid));  // no out-parameter
}

TEST_F(AdSizeTest, ComparisonAndPredicates) {
  EXPECT_TRUE(TVXAdSizeEqualToSize(TVXAdSizeBanner, TVXAdSizeFromCGSize({320, 50})));
  // Equal dimensions are not enough: the custom flag sets these two apart.
  EXPECT_FALSE(TVXAdSizeEqualToSize(TVXAdSizeBanner, {{320, 50}, 0x1}));
  EXPECT_FALSE(TVXAdSizeEqualToSize({{300, 0}, 0x80}, {{301, 0}, 0x80}));
  // Smart banners, full width 0x2 with auto height 0x10, compare by flags and not by dimensions,
  // because their real size comes from the screen.
  EXPECT_TRUE(TVXAdSizeEqualToSize(kTVXAdSizeSmartBannerPortrait, {{375, 50}, 0x12}));
  EXPECT_FALSE(TVXAdSizeEqualToSize(kTVXAdSizeSmartBannerPortrait, kTVXAdSizeSmartBannerLandscape));
  // A smart banner through its dictionary (resolved to the screen) and back still compares equal.
  TVXAdSize back = TVXAdSizeFromDictionary(TVXDictionaryFromTVXAdSize(kTVXAdSizeSmartBannerPortrait));
  EXPECT_EQ(back.size, (tvx::Size{390, 50}));
  EXPECT_TRUE(TVXAdSizeEqualToSize(back, kTVXAdSizeSmartBannerPortrait));

  // Sets all nine low bits. Each predicate looks for its own bit and does not ask that the others
  // be clear, so one size can answer to all seven.
  TVXAdSize all = {{0, 0}, 0x1ff};
  EXPECT_TRUE(TVXAdSizeIsCustom(all) && TVXAdSizeIsFullWidth(all) && TVXAdSizeIsAutoHeight(all) && TVXAdSizeIsFluid(all) &&
              TVXAdSizeIsAnchoredAdaptive(all) && TVXAdSizeIsInlineAdaptive(all) && TVXAdSizeIsInterscroller(all));
  // The landscape bit only qualifies a kind and is not a kind itself, so no predicate accepts it.
  TVXAdSize landscapeOnly = {{0, 0}, 0x8};
  EXPECT_FALSE(TVXAdSizeIsCustom(landscapeOnly) || TVXAdSizeIsFullWidth(landscapeOnly) || TVXAdSizeIsAutoHeight(landscapeOnly) ||
               TVXAdSizeIsFluid(landscapeOnly) || TVXAdSizeIsAnchoredAdaptive(landscapeOnly) ||
               TVXAdSizeIsInlineAdaptive(landscapeOnly) || TVXAdSizeIsInterscroller(landscapeOnly));
}

// The flags choose the rule. Full width sizes take the screen's width for their own orientation,
// so the landscape ones give 844 although the window is 390 wide. Custom, anchored, inline and
// interscroller sizes return their stored dimensions. A size that is neither standard nor covered
// by a rule resolves to zero, such as 320 x 51 with flags 0.
TEST_F(AdSizeTest, ResolvesToPoints) {
  auto window = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
  window->makeKeyAndVisible();
  TVXDeviceOrientationSignalCache::sharedInstance()->updateSignals();
  runUntilIdle();
  struct Case {
    const char* name;
    TVXAdSize size;
    tvx::Size points;
  } cases[] = {
      {"standard", TVXAdSizeMediumRectangle, {300, 250}},
      {"invalid", TVXAdSizeInvalid, {0, 0}},
      {"flags 0, not standard", {{320, 51}, 0}, {0, 0}},
      {"custom", {{320, 51}, 0x1}, {320, 51}},
      {"zero fluid: window width x 1", TVXAdSizeFluid, {390, 1}},
      {"fluid keeps its size", {{300, 0}, 0x20}, {300, 0}},
      {"fluid bit wins over full width", {{10, 20}, 0x22}, {10, 20}},
      {"smart portrait", kTVXAdSizeSmartBannerPortrait, {390, 50}},
      {"smart landscape", kTVXAdSizeSmartBannerLandscape, {844, 32}},
      {"full width portrait", TVXAdSizeFullWidthPortraitWithHeight(70), {390, 70}},
      {"full width landscape", TVXAdSizeFullWidthLandscapeWithHeight(40), {844, 40}},
      {"full width without custom or auto height", {{5, 5}, 0x2}, {0, 0}},
      {"anchored", {{390, 61}, 0x40}, {390, 61}},
      {"inline", {{300, 0}, 0x80}, {300, 0}},
      {"interscroller", {{300, 0}, 0x108}, {300, 0}},
      {"landscape bit alone", {{300, 50}, 0x8}, {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(CGSizeFromTVXAdSize(c.size), c.points) << c.name;

  // An invalid size gives layout no metric in either direction, and a fluid one leaves only its
  // width open. Other sizes, like the banner, give both.
  EXPECT_EQ(TVXIntrinsicContentSizeFromAdSize(TVXAdSizeInvalid), (tvx::Size{tvx::kViewNoIntrinsicMetric, tvx::kViewNoIntrinsicMetric}));
  EXPECT_EQ(TVXIntrinsicContentSizeFromAdSize({{300, 80}, 0x20}), (tvx::Size{tvx::kViewNoIntrinsicMetric, 80}));
  EXPECT_EQ(TVXIntrinsicContentSizeFromAdSize(TVXAdSizeBanner), (tvx::Size{320, 50}));
}

// The idiom sets a smart banner's height: in landscape it is 90 on a pad, against 32 in the test
// above. With an unspecified idiom the width becomes 0, but a height given by the caller, 70, is
// kept.
TEST_F(AdSizeTest, FullWidthDependsOnTheDevice) {
  tvx::Device::setUserInterfaceIdiomForTesting(tvx::UserInterfaceIdiom::Pad);
  recacheDevice();
  EXPECT_EQ(CGSizeFromTVXAdSize(kTVXAdSizeSmartBannerLandscape), (tvx::Size{844, 90}));
  tvx::Device::setUserInterfaceIdiomForTesting(tvx::UserInterfaceIdiom::Unspecified);
  recacheDevice();
  EXPECT_EQ(CGSizeFromTVXAdSize(kTVXAdSizeSmartBannerPortrait), (tvx::Size{0, 0}));
  EXPECT_EQ(CGSizeFromTVXAdSize(TVXAdSizeFullWidthPortraitWithHeight(70)), (tvx::Size{0, 70}));

  // Before the screen is known: the zero size and an error event naming the size.
  tvx::testing::EventRecorder events;
  tvx::Screen::mainScreen()->setPortraitSizeForTesting({0, 0});
  recacheDevice();
  EXPECT_EQ(CGSizeFromTVXAdSize(TVXAdSizeFullWidthPortraitWithHeight(70)), (tvx::Size{0, 0}));
  // The event has to reach the recorder before the messages are counted.
  events.settle();
  ASSERT_EQ(events.errorMessages().size(), 1u);
  EXPECT_EQ(events.errorMessages()[0],
            "Tried to size smart banners on a background queue before early activities could run.\n"
            "Ad size: Full width TVXAdSize with height: 70.000000");
  // Put back before TearDown(), which records the screen into the shared device object again.
  tvx::Screen::mainScreen()->resetForTesting();
}

// Flags 0x12 are enough for the smart banner name, even with dimensions of 7 x 7. A size with no
// name or kind text of its own falls back to the last form, which prints the flags in hexadecimal
// without a prefix: 0x88 ends in 88.
TEST_F(AdSizeTest, DisplayNames) {
  struct Case {
    TVXAdSize size;
    const char* name;
  } cases[] = {
      {TVXAdSizeLeaderboard, "TVXAdSizeLeaderboard"},
      {{{7, 7}, 0x12}, "TVXAdSizeSmartBannerPortrait"},
      {kTVXAdSizeSmartBannerLandscape, "TVXAdSizeSmartBannerLandscape"},
      {TVXAdSizeFluid, "TVXAdSizeFluid"},
      {TVXAdSizeInvalid, "TVXAdSizeInvalid"},
      {TVXAdSizeFullWidthPortraitWithHeight(70), "Full width TVXAdSize with height: 70.000000"},
      {{{320, 51}, 0x1}, "Custom TVXAdSize: {320, 51}"},
      {{{300, 0}, 0x20}, "Fluid TVXAdSize: {300, 0}"},
      {{{300, 0}, 0x88}, "TVXAdSize: {300, 0}, 88"},
  };
  for (const auto& c : cases) EXPECT_EQ(NSStringFromTVXAdSize(c.size), c.name);
}

TEST_F(AdSizeTest, BoxedValuesAndDictionaries) {
  TVXAdSize inlineSize = {{300, 0}, 0x88};
  EXPECT_TRUE(same(TVXAdSizeFromNSValue(NSValueFromTVXAdSize(inlineSize)), inlineSize));
  // Unboxing checks the type of the value: a plain geometry size, an ad size boxed under another
  // type encoding and a null value all give the invalid size, not a guess from the numbers.
  EXPECT_TRUE(same(TVXAdSizeFromNSValue(tvx::GeometryValue::withSize({320, 50})), TVXAdSizeInvalid));
  EXPECT_TRUE(same(TVXAdSizeFromNSValue(tvx::Value(std::make_shared<TVXAdSizeValue>("{CGSize=dd}", TVXAdSizeBanner))),
                   TVXAdSizeInvalid));
  EXPECT_TRUE(same(TVXAdSizeFromNSValue(tvx::Value()), TVXAdSizeInvalid));

  auto window = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
  window->makeKeyAndVisible();
  TVXDeviceOrientationSignalCache::sharedInstance()->updateSignals();
  runUntilIdle();
  // The fluid constant is stored as its marker alone, without dimensions or flags, and the marker
  // is enough to restore it.
  EXPECT_EQ(TVXDictionaryFromTVXAdSize(TVXAdSizeFluid), tvx::Value(tvx::Dictionary{{"is_fluid_height", true}}));
  EXPECT_TRUE(same(TVXAdSizeFromDictionary(TVXDictionaryFromTVXAdSize(TVXAdSizeFluid)), TVXAdSizeFluid));
  EXPECT_TRUE(TVXDictionaryFromTVXAdSize(TVXAdSizeInvalid).isNull());
  tvx::Value fluid = TVXDictionaryFromTVXAdSize({{300, 0}, 0x20});
  EXPECT_EQ(fluid, tvx::Value(tvx::Dictionary{{"width", 300.0}, {"height", 0.0}, {"flags", int64_t{32}}, {"is_fluid_height", true}}));
  EXPECT_TRUE(same(TVXAdSizeFromDictionary(fluid), {{300, 0}, 0x20}));
  // The stored size of a smart banner is not what the dictionary carries: it is resolved.
  EXPECT_EQ(TVXDictionaryFromTVXAdSize(kTVXAdSizeSmartBannerPortrait),
            tvx::Value(tvx::Dictionary{{"width", 390.0}, {"height", 50.0}, {"flags", int64_t{0x12}}}));

  // Numbers may arrive as strings, and missing fields count as 0. A true fluid marker needs both
  // dimensions to keep them: with only a width of 300 the result is the fluid constant, while 300
  // x 20 is kept and gets 0x20 without a flags field. A false marker leaves the flags in charge,
  // so 128 gives 0x80.
  struct Case {
    const char* json;
    TVXAdSize size;
  } cases[] = {
      {R"({})", {{0, 0}, 0}},
      {R"({"width": 320, "height": "50", "flags": 1})", {{320, 50}, 0x1}},
      {R"({"is_fluid_height": true, "width": 300})", TVXAdSizeFluid},
      {R"({"is_fluid_height": "1", "width": 300, "height": 20})", {{300, 20}, 0x20}},
      {R"({"is_fluid_height": false, "width": 300, "height": 20, "flags": 128})", {{300, 20}, 0x80}},
  };
  for (const auto& c : cases) EXPECT_TRUE(same(TVXAdSizeFromDictionary(*tvx::parseJSON(c.json)), c.size)) << c.json;
  EXPECT_TRUE(same(TVXAdSizeFromDictionary(tvx::Value()), {{0, 0}, 0}));
}

// The text must split at "x" into exactly two parts, or the whole size is zero; "12px x 3" has
// three because of the "x" in "px". Within two parts, each stands alone: one that is not a finite
// number becomes 0 and the other is kept, so "1e999x5", which overflows, gives 0 x 5. Spaces
// around a number are ignored, and exponents count, so "2e1" is 20.
TEST_F(AdSizeTest, SizesFromStrings) {
  struct Case {
    const char* text;
    tvx::Size size;
  } cases[] = {
      {"320x50", {320, 50}}, {" 320x 50.5", {320, 50.5}}, {"320x50x1", {0, 0}},   {"320", {0, 0}},
      {"", {0, 0}},          {"abcx50", {0, 50}},         {"1e999x5", {0, 5}},    {"-3x2e1", {-3, 20}},
      {"x", {0, 0}},         {"12px x 3", {0, 0}},        {"nanx50", {0, 50}},    {"infx1", {0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(TVXSizeFromString(c.text), c.size) << c.text;
}

TEST_F(AdSizeTest, LowMaximumHeightWarns) {
  // The warning quotes the height as passed, 31.5, not the whole points the builder stores.
  TVXInlineAdaptiveBannerAdSizeWithWidthAndMaxHeight(300, 31.5);
  EXPECT_NE(consoleOutput().find("<Tavrix> The maximum height set for the inline adaptive ad was 31.500000 px, which is below "
                                 "the minimum recommended value of 32 px."),
            std::string::npos);
  // Without this the first warning would still be in the output and fail the check below.
  clearConsoleOutput();
  // The limit itself is allowed: 32 is not below 32.
  TVXInlineAdaptiveBannerAdSizeWithWidthAndMaxHeight(300, 32);
  EXPECT_EQ(consoleOutput(), "");
}

}  // namespace
