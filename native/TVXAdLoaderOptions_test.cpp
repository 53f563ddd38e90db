/*
 * Checks what ad loader options contribute to a request, comparing serialized JSON so that value
 * kinds count as well as values. Tables of cases run each option through requestParameters() and
 * copy(), and build video options from dictionaries of mixed kinds. The plain helper functions are
 * then called directly. A last test, on the store fixture, sends several options through a request
 * and its targeting object to see how their entries merge.
 */
#include "TavrixMobileAds/TVXAdLoaderOptions.h"

#include <gtest/gtest.h>

#include <functional>

#include "TavrixMobileAds/TVPRequest.h"
#include "core/TVXTargeting.h"
#include "foundation/TVXJSON.h"
#include "signals/TVXAdLoaderOptionsParameters.h"
#include "testing/StoreTest.h"

namespace {

// JSON text tells the kinds apart that value equality does not (true and 1, "1" and 1).
std::string text(const std::optional<tvx::Dictionary>& parameters) {
  // An absent result becomes "nil" and an empty dictionary "{}", so a case can insist on one or
  // the other.
  return parameters ? TVXJSONSerialize(tvx::Value(*parameters)).value_or("<unwritable>") : "nil";
}

using OptionRef = std::shared_ptr<TVXAdLoaderOptions>;

// Builds an option at its defaults and applies `fill` when one is given; the null default leaves
// the object as constructed. The concrete pointer type lets the lambda call the class's own
// setters before the table stores it as a base pointer.
template <class T>
std::shared_ptr<T> made(const std::function<void(T&)>& fill = nullptr) {
  auto option = std::make_shared<T>();
  if (fill) fill(*option);
  return option;
}

// Pins both the value and its kind for each option, and holds the copy to the same expected text
// as its source.
TEST(TVXAdLoaderOptionsTest, EachOptionWritesItsParametersWithTheirKinds) {
  struct Case {
    const char* what;
    OptionRef option;
    const char* parameters;
  };
  // Keys in the expected texts are in alphabetical order, not in the order the code inserts them:
  // "startMuted" is inserted first among the video flags but stands last here.
  const Case cases[] = {
      {"base", made<TVXAdLoaderOptions>(), "nil"},
      {"custom mute by default", made<TVXNativeMuteThisAdLoaderOptions>(), R"({"use_custom_mute":true})"},
      {"no custom mute: empty, not nil",
       made<TVXNativeMuteThisAdLoaderOptions>([](auto& o) { o.setCustomMuteThisAdRequested(false); }), "{}"},
      {"one ad by default", made<TVXMultipleAdsAdLoaderOptions>(), R"({"max_num_ads":1})"},
      {"five ads", made<TVXMultipleAdsAdLoaderOptions>([](auto& o) { o.setNumberOfAds(5); }), R"({"max_num_ads":5})"},
      {"video defaults still sent", made<TVXVideoOptions>(),
       R"({"video":{"clickToExpandRequested":false,"customControlsRequested":false,"startMuted":true}})"},
      {"video flags", made<TVXVideoOptions>([](auto& o) { o.setStartMuted(false); o.setClickToExpandRequested(true); }),
       R"({"video":{"clickToExpandRequested":true,"customControlsRequested":false,"startMuted":false}})"},
      {"images by default", made<TVXNativeAdImageAdLoaderOptions>(), "{}"},
      {"images off and several",
       made<TVXNativeAdImageAdLoaderOptions>([](auto& o) { o.setDisableImageLoading(true); o.setShouldRequestMultipleImages(true); }),
       R"({"disable_image_loading":"1","multiple_images":"1"})"},
      {"AdChoices corner 0 is sent", made<TVXNativeAdViewAdOptions>(), R"({"preferred_ad_choices_position":0})"},
      {"AdChoices corner 3", made<TVXNativeAdViewAdOptions>([](auto& o) { o.setPreferredAdChoicesPosition(3); }),
       R"({"preferred_ad_choices_position":3})"},
      {"inline behaviour 0: nothing", made<TVXNativeAdInlineBehaviorOptions>(), "nil"},
      {"inline behaviour negative is sent", made<TVXNativeAdInlineBehaviorOptions>([](auto& o) { o.setInlineBehavior(-2); }),
       R"({"nib":-2})"},
      {"swipe 0 still sent", std::make_shared<TVXNativeAdCustomClickGestureOptions>(0, false), R"({"sccg_dir":0})"},
      {"swipe with taps", std::make_shared<TVXNativeAdCustomClickGestureOptions>(6, true), R"({"sccg_dir":6,"sccg_tap":"1"})"},
      {"media shape 0: nothing", made<TVXNativeAdMediaAdLoaderOptions>(), "nil"},
      {"media shape 4: square", made<TVXNativeAdMediaAdLoaderOptions>([](auto& o) { o.setMediaAspectRatio(4); }),
       R"({"native_media_orientation":"square"})"},
      {"media shape 5: nothing", made<TVXNativeAdMediaAdLoaderOptions>([](auto& o) { o.setMediaAspectRatio(5); }), "nil"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(c.option->requestParameters()), c.parameters) << c.what;
    // A copy is of the same class, says the same and shares nothing.
    auto copy = c.option->copy();
    // Pointer inequality shows that copy() made a new object. ASSERT ends the test here, since the
    // comparisons below would prove nothing if both pointers named one object.
    ASSERT_NE(copy, c.option) << c.what;
    // typeid has to see the dereferenced objects to report their dynamic class. Applied to the
    // shared pointers it would compare the pointer type, which is the same for every case.
    const auto& copied = *copy;
    const auto& original = *c.option;
    EXPECT_EQ(typeid(copied), typeid(original)) << c.what;
    EXPECT_EQ(text(copy->requestParameters()), c.parameters) << c.what;
  }

  // Changing the copy must leave the source alone. Both flags changed on the copy are true on the
  // source, so a shared field would show up as false. The downcast relies on copy() keeping the
  // class.
  auto video = made<TVXVideoOptions>([](auto& o) { o.setCustomControlsRequested(true); });
  auto copy = std::static_pointer_cast<TVXVideoOptions>(video->copy());
  copy->setCustomControlsRequested(false);
  copy->setStartMuted(false);
  EXPECT_TRUE(video->customControlsRequested());
  EXPECT_TRUE(video->startMuted());
  // This option is copied through its constructor, so both arguments are checked: direction 2 must
  // arrive in the copy, and clearing taps there must not reach the source.
  auto gesture = std::make_shared<TVXNativeAdCustomClickGestureOptions>(2, true);
  auto gestureCopy = std::static_pointer_cast<TVXNativeAdCustomClickGestureOptions>(gesture->copy());
  gestureCopy->setTapsAllowed(false);
  EXPECT_EQ(gestureCopy->swipeGestureDirection(), 2u);
  EXPECT_TRUE(gesture->tapsAllowed());
}

// Each flag is read on its own, so one missing or unusable entry leaves the others as given.
TEST(TVXAdLoaderOptionsTest, VideoOptionsFromAnAdConfiguration) {
  struct Case {
    tvx::Dictionary dictionary;
    bool startMuted, customControls, clickToExpand;
  };
  // Numbers serve as booleans: 1 reads as true and 0 as false. In the last case "no" does not turn
  // muting off; the string is ignored and startMuted keeps its default of true.
  const Case cases[] = {
      {{}, true, false, false},
      {{{"startMuted", false}, {"customControlsRequested", true}, {"clickToExpandRequested", 1}}, false, true, true},
      {{{"startMuted", 0}}, false, false, false},
      {{{"startMuted", "no"}, {"customControlsRequested", "yes"}}, true, false, false},  // not numbers: absent
  };
  for (const auto& c : cases) {
    TVXVideoOptions options(c.dictionary);
    // Attaches the dictionary's text to failures of this iteration, since the expectations below
    // do not say which case they belong to.
    SCOPED_TRACE(TVXJSONSerialize(tvx::Value(c.dictionary)).value_or(""));
    EXPECT_EQ(options.startMuted(), c.startMuted);
    EXPECT_EQ(options.customControlsRequested(), c.customControls);
    EXPECT_EQ(options.clickToExpandRequested(), c.clickToExpand);
  }
}

// Direct calls reach inputs that the option table leaves out: a count of 0, position -1 and the
// manual impressions switch.
TEST(TVXAdLoaderOptionsTest, PlainFunctions) {
  // Ratio 2 reads index 1 of the names, which guards the subtraction in the helper against being
  // off by one.
  EXPECT_EQ(text(TVXMediaAspectRatioRequestParameters(2)), R"({"native_media_orientation":"landscape"})");
  EXPECT_EQ(text(TVXMediaAspectRatioRequestParameters(0)), "nil");
  EXPECT_EQ(text(TVXEnableManualImpressionsRequestParameters(true)), R"({"d_imp_hdr":"1"})");
  EXPECT_EQ(text(TVXEnableManualImpressionsRequestParameters(false)), "nil");
  EXPECT_EQ(text(TVXMultipleAdsRequestParameters(0)), R"({"max_num_ads":0})");
  EXPECT_EQ(text(TVXNativeAdCustomClickGestureRequestParameters(1, false)), R"({"sccg_dir":1})");
  EXPECT_EQ(text(TVXPreferredAdChoicesPositionRequestParameters(-1)), R"({"preferred_ad_choices_position":-1})");
  EXPECT_EQ(text(TVXNativeAdImageAdRequestParameters(false, true)), R"({"multiple_images":"1"})");
  EXPECT_EQ(text(TVXNativeMuteThisAdRequestParameters(false)), "{}");
}

// The request builder adds every option's entries in the app's order; a later one wins.
class AdLoaderOptionsRequestTest : public tvx::testing::StoreTest {};

// The first and last options write the same key, with 3 and then 2, so the expected count of 2
// proves that the later one wins.
TEST_F(AdLoaderOptionsRequestTest, OptionsWriteTheirParametersIntoTheAdRequest) {
  auto request = TVPRequest::request();
  request->setAdOptions({
      made<TVXMultipleAdsAdLoaderOptions>([](auto& o) { o.setNumberOfAds(3); }),
      made<TVXVideoOptions>([](auto& o) { o.setStartMuted(false); }),
      made<TVXNativeAdInlineBehaviorOptions>(),  // contributes nothing
      std::make_shared<TVXNativeAdCustomClickGestureOptions>(4, true),
      made<TVXMultipleAdsAdLoaderOptions>([](auto& o) { o.setNumberOfAds(2); }),
  });
  auto targeting = TVXTargeting::createWithRequest(request, std::nullopt);
  tvx::Dictionary parameters;
  targeting->addSignalEntriesToMutableDictionary(parameters);
  // Just the four keys under test are picked out, so other signals written to the same dictionary
  // do not affect the comparison.
  EXPECT_EQ(text(tvx::Dictionary{{"max_num_ads", parameters["max_num_ads"]},
                                 {"video", parameters["video"]},
                                 {"sccg_dir", parameters["sccg_dir"]},
                                 {"sccg_tap", parameters["sccg_tap"]}}),
            R"({"max_num_ads":2,"sccg_dir":4,"sccg_tap":"1","video":{"clickToExpandRequested":false,"customControlsRequested":false,"startMuted":false}})");
  // Inline behavior 0 returns nullopt, and the merge must then leave no key at all.
  EXPECT_FALSE(parameters.count("nib"));
}

}  // namespace
