/*
 * Checks which ad option parameters the signal request types produce and what their copies carry
 * over. The first test sets fields on fresh requests and compares the whole dictionary, so an
 * unwanted extra key fails just as a missing one does. The second fills a native request, copies
 * it through a base pointer and then changes the copy, to show which state is shared and which is
 * separate.
 */
#include "TavrixMobileAds/TVXSignalRequest.h"

#include <gtest/gtest.h>

#include "TavrixMobileAds/TVXExtras.h"

namespace {

TEST(SignalRequest, CreationValuesAndAdOptionParameters) {
  TVXBannerSignalRequest banner("requester_type_2");
  EXPECT_EQ(banner.adSize.size.width, -1);
  EXPECT_EQ(banner.adSize.size.height, -1);
  EXPECT_EQ(banner.adSize.flags, 0u);
  EXPECT_TRUE(banner.adOptionParameters().empty());
  banner.enableManualImpressions = true;
  EXPECT_EQ(banner.adOptionParameters(), (tvx::Dictionary{{"d_imp_hdr", "1"}}));

  struct Case {
    const char* name;
    std::function<void(TVXNativeSignalRequest&)> fill;
    tvx::Dictionary expected;
  };
  // The encodings differ by key and must stay so: image and impression flags are the string "1",
  // use_custom_mute is a boolean, and counts and directions are numbers. A ratio of 5 gives no
  // entry, while corner 0 does, so zero there must not be taken for unset.
  std::vector<Case> cases = {
      {"fresh", [](auto&) {}, {}},
      {"three ads", [](auto& r) { r.numberOfAds = 3; }, {{"max_num_ads", 3}}},
      {"images", [](auto& r) { r.disableImageLoading = r.shouldRequestMultipleImages = true; },
       {{"disable_image_loading", "1"}, {"multiple_images", "1"}}},
      {"portrait", [](auto& r) { r.mediaAspectRatio = 3; }, {{"native_media_orientation", "portrait"}}},
      {"ratio out of range", [](auto& r) { r.mediaAspectRatio = 5; }, {}},
      {"ad choices corner 0", [](auto& r) { r.preferredAdChoicesPosition = 0; }, {{"preferred_ad_choices_position", 0}}},
      {"mute and impressions", [](auto& r) { r.customMuteThisAdRequested = r.enableManualImpressions = true; },
       {{"use_custom_mute", true}, {"d_imp_hdr", "1"}}},
      {"swipe with taps", [](auto& r) { r.enableSwipeGestureDirection(2, true); }, {{"sccg_dir", 2}, {"sccg_tap", "1"}}},
      {"swipe without taps", [](auto& r) { r.enableSwipeGestureDirection(4, false); }, {{"sccg_dir", 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVXNativeSignalRequest native("");
    c.fill(native);
    EXPECT_EQ(native.adOptionParameters(), c.expected);
  }
}

TEST(SignalRequest, CopiesShareExtrasButNotTheMap) {
  TVXNativeSignalRequest request("requester_type_6");
  auto first = std::make_shared<TVXExtras>();
  auto second = std::make_shared<TVXExtras>();
  request.registerAdNetworkExtras(first);
  request.registerAdNetworkExtras(second);
  // Extras are looked up by class name, so the second object has replaced the first; registering
  // null must not disturb it.
  request.registerAdNetworkExtras(nullptr);
  EXPECT_EQ(request.adNetworkExtrasFor("TVXExtras"), second);
  request.setKeywords(std::vector<std::string>{"k"});
  request.numberOfAds = 2;
  request.adLoaderAdTypes = {"native"};
  request.videoOptions = std::make_shared<TVXVideoOptions>();
  request.videoOptions->setClickToExpandRequested(true);

  auto copy = std::dynamic_pointer_cast<TVXNativeSignalRequest>(request.copy());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->signalType(), "requester_type_6");
  EXPECT_EQ(copy->adType(), "native");
  EXPECT_EQ(copy->adNetworkExtrasFor("TVXExtras"), second);
  EXPECT_EQ(copy->keywords(), request.keywords());
  EXPECT_EQ(copy->numberOfAds, 2);
  EXPECT_EQ(copy->adLoaderAdTypes, request.adLoaderAdTypes);
  ASSERT_TRUE(copy->videoOptions);
  EXPECT_NE(copy->videoOptions, request.videoOptions);  // the options are copied too
  EXPECT_EQ(copy->adOptionParameters(), request.adOptionParameters());
  // Both requests point to the same extras object, but each has its own map, so removing from the
  // copy leaves the original's entry.
  copy->removeAdNetworkExtrasFor("TVXExtras");
  EXPECT_EQ(request.adNetworkExtrasFor("TVXExtras"), second);

  auto base = TVXSignalRequest::createInternalWithSignalType("x");
  EXPECT_EQ(base->copy()->adType(), "unknown");
  // The copy keeps the dynamic type; one sliced to the base would answer "unknown" here.
  EXPECT_EQ(TVXAppOpenSignalRequest("").copy()->adType(), "app_open_ad");
}

}  // namespace
