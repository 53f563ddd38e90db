/*
 * Tests the path from the server's configuration to typed assets: parsed JSON becomes images, an
 * attribution badge and mute reasons, and a dictionary of such values is then read back through
 * TVXNativeAdAssets. Images are parsed on their own and handed to the attribution as its icons.
 * Two cases write to the shared TVXSettings, because an image's scale and the badge's colours fall
 * back to settings where the server sends none. The last case puts values of right and wrong kinds
 * under the same keys to pin down that a mismatch reads as nil.
 */
#include "native_ads/TVXNativeAdAssets.h"

#include <gtest/gtest.h>

#include "foundation/TVXCollections.h"
#include "native_ads/TVXNativeAdKeys.h"
#include "settings/TVXSettings.h"
#include "testing/NativeAdConfigurations.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::testing::PlatformTest;

class NativeAdAssetsTest : public PlatformTest {
 protected:
  // Parses the JSON again on each call, so a test works on a value of its own; the dereference
  // relies on the text being valid JSON.
  tvx::Value configuration() { return *tvx::parseJSON(tvx::testing::kNativeAdConfigurationJSON); }
};

TEST_F(NativeAdAssetsTest, ImagesFromTheConfigurationKeepOrderAndSkipThoseWithoutURL) {
  // The setting differs from the 3 that the square image brings along, so the checks below can
  // tell a fallback scale from a configured one.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{"native_image_default_scale", 1.5}});
  auto images = TVXNativeAdImagesFromImageConfigurationArray(configuration()["images"]);
  ASSERT_TRUE(images);
  ASSERT_EQ(images->size(), 2u);
  const auto& main = *(*images)[0];
  EXPECT_EQ(main.imageURL()->absoluteString(), "https://pages.tavrix.example/main.png");
  EXPECT_DOUBLE_EQ(main.scale(), 1.5);  // no "scale": the setting
  EXPECT_DOUBLE_EQ(main.aspectRatio(), 1200.0 / 627.0);
  const auto& square = *(*images)[1];
  // An entry with a scale of its own keeps it over the 1.5 of the setting.
  EXPECT_DOUBLE_EQ(square.scale(), 3);
  EXPECT_DOUBLE_EQ(square.aspectRatio(), 0);  // a height below 1 gives no ratio

  // The only entry has a number as its URL, so no image is left, and the answer is nil rather than
  // an empty list. Something that is no array gives nil too.
  EXPECT_FALSE(TVXNativeAdImagesFromImageConfigurationArray(tvx::Value::array({tvx::Value::dictionary({{"url", 7}})})));
  EXPECT_FALSE(TVXNativeAdImagesFromImageConfigurationArray(tvx::Value("not an array")));
}

TEST_F(NativeAdAssetsTest, AnImageTakesItsRatioFromEachNewPictureAndKeepsItsScale) {
  TVXNativeAdImage image(*tvx::URL::parse("https://pages.tavrix.example/a.png"), 2);
  // Made from a URL alone, the image has no picture to measure yet, so its ratio is 0.
  EXPECT_DOUBLE_EQ(image.aspectRatio(), 0);
  // The buffer holds four bytes per pixel, 40 * 20 * 4 = 3200, and 40 / 20 gives the ratio 2.
  image.setImage(tvx::Image::imageWithPixels(40, 20, std::vector<uint8_t>(40 * 20 * 4), 2));
  EXPECT_DOUBLE_EQ(image.aspectRatio(), 2);
  EXPECT_DOUBLE_EQ(image.scale(), 2);
  // Taking the picture away brings the ratio back to 0: it follows the current picture and doesn't
  // remember the last one.
  image.setImage(nullptr);
  EXPECT_DOUBLE_EQ(image.aspectRatio(), 0);

  // Made from a picture, the image takes over the picture's scale of 3, gets 30 / 60 = 0.5 as its
  // ratio and has no URL.
  TVXNativeAdImage fromPicture(tvx::Image::imageWithPixels(30, 60, std::vector<uint8_t>(30 * 60 * 4), 3));
  EXPECT_DOUBLE_EQ(fromPicture.scale(), 3);
  EXPECT_DOUBLE_EQ(fromPicture.aspectRatio(), 0.5);
  EXPECT_FALSE(fromPicture.imageURL());
}

TEST_F(NativeAdAssetsTest, AttributionReadsDurationsTextAndColoursWithTheirFallbacks) {
  tvx::Value dictionary = configuration()["attribution"];
  // The attribution's constructor doesn't read "images" from the dictionary, so the icons are
  // parsed here and passed in beside it.
  auto icons = TVXNativeAdImagesFromImageConfigurationArray(dictionary["images"]);
  ASSERT_TRUE(icons);
  TVXNativeAdAttribution attribution(dictionary, *icons);
  EXPECT_EQ(attribution.icons().size(), 1u);
  EXPECT_DOUBLE_EQ(attribution.iconAnimationDuration(), 1.0);  // 40 ms is below the minimum
  EXPECT_DOUBLE_EQ(attribution.iconPresentationDuration(), 2.5);
  EXPECT_EQ(attribution.text(), "Ad");
  EXPECT_DOUBLE_EQ(attribution.fontSize(), 9);
  EXPECT_EQ(attribution.textColor(), tvx::Color::fromRGBA(1, 0, 0, 1));
  // {"r", "g"} without "b" is no colour: the background setting's grey.
  EXPECT_EQ(attribution.backgroundColor(), tvx::Color::fromRGBA8(204, 204, 204));

  // 50 ms is exactly the minimum of 0.05 s and is kept, because only a shorter duration counts as
  // missing. The entries left out show the plain fallbacks: no text, 1 second, size 12.
  TVXNativeAdAttribution empty(tvx::Value::dictionary({{"presentation_ms", 50}}), {});
  EXPECT_EQ(empty.text(), "");
  EXPECT_DOUBLE_EQ(empty.iconPresentationDuration(), 0.05);
  EXPECT_DOUBLE_EQ(empty.iconAnimationDuration(), 1.0);
  EXPECT_DOUBLE_EQ(empty.fontSize(), 12);
  // Without "text_color" the colour comes from the setting, whose default unpacks to these three
  // channels (0x0CAECE).
  EXPECT_EQ(empty.textColor(), tvx::Color::fromRGBA8(12, 174, 206));

  // The constructor reads the setting, so the new value must be in place before the attribution is
  // made. 0x102030 unpacks to red 0x10, green 0x20 and blue 0x30.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{"native_attribution_text_color_rgb", 0x102030}});
  TVXNativeAdAttribution fromSetting(tvx::Value(), {});
  EXPECT_EQ(fromSetting.textColor(), tvx::Color::fromRGBA8(0x10, 0x20, 0x30));
  EXPECT_DOUBLE_EQ(fromSetting.iconPresentationDuration(), 4.0);
}

// Channels are divided by 255, so 51 becomes 0.2, while alpha is taken as it is and defaults to 1.
// A missing channel, a channel given as a string and a value that is no dictionary each give no
// colour at all.
TEST_F(NativeAdAssetsTest, ColourDictionaries) {
  struct Case {
    const char* json;
    std::optional<tvx::Color> color;
  } cases[] = {
      {R"({"r": 255, "g": 0, "b": 0})", tvx::Color::fromRGBA(1, 0, 0, 1)},
      {R"({"r": 0, "g": 51, "b": 255, "a": 0.5})", tvx::Color::fromRGBA(0, 0.2, 1, 0.5)},
      {R"({"r": 255, "g": 0})", std::nullopt},
      {R"({"r": "255", "g": 0, "b": 0})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TVXNativeAdAttributionColorFromDictionary(*tvx::parseJSON(c.json)), c.color) << c.json;
  }
}

TEST_F(NativeAdAssetsTest, MuteReasonsNeedTextAndPingURL) {
  auto reasons = TVXMuteThisAdReasonFromMuteReasonsConfigurationArray(configuration()["mute"]["reasons"]);
  ASSERT_TRUE(reasons);
  ASSERT_EQ(reasons->size(), 2u);
  EXPECT_EQ((*reasons)[0]->reasonDescription(), "Seen this ad multiple times");
  EXPECT_EQ((*reasons)[0]->muteThisAdURL()->absoluteString(), "https://mads.tavrix-ads.example/mute?r=1");
  EXPECT_EQ((*reasons)[1]->reasonDescription(), "Ad covered content");

  // A ping URL that does not parse keeps the reason without a URL.
  auto unparsable = TVXMuteThisAdReason::createWithDictionary(tvx::Value::dictionary({{"reason", "x"}, {"ping_url", "http://[::1"}}));
  ASSERT_TRUE(unparsable);
  EXPECT_FALSE(unparsable->muteThisAdURL());
  // Without a text there is nothing to offer the user, so no reason is made even though the URL is
  // fine.
  EXPECT_FALSE(TVXMuteThisAdReason::createWithDictionary(tvx::Value::dictionary({{"ping_url", "https://a.example/"}})));
  // An empty array answers nil, not an empty list, so a caller has one case of "no reasons" to
  // handle.
  EXPECT_FALSE(TVXMuteThisAdReasonFromMuteReasonsConfigurationArray(tvx::Value::array({})));
}

// Every accessor answers only its own kind: a value stored under a key in another kind reads nil.
TEST_F(NativeAdAssetsTest, AnAccessorNeverAnswersAnotherKindThanItsOwn) {
  // One image serves both sets of assets: as icon and custom logo in the first, and as a value of
  // the wrong kind in the second.
  auto icon = std::make_shared<TVXNativeAdImage>(*tvx::URL::parse("https://pages.tavrix.example/icon.png"), 1);
  auto url = *tvx::URL::parse("https://mads.tavrix-ads.example/mute");
  // The AdChoices view is stored under its key as well, to show that its accessor ignores even an
  // entry of the right kind.
  TVXNativeAdAssets rightKinds({
      {TVXInternalNativeAdAssetKeyHeadline, std::string("Headline")},
      {TVXInternalNativeAdAssetKeyIcon, icon},
      {TVXInternalNativeAdAssetKeyStarRating, tvx::DecimalNumber(45, -1)},
      {TVXInternalNativeAdAssetKeyMuteThisAdDefaultMuteURL, url},
      {TVXInternalNativeAdAssetKeyCustomAssets, TVXNativeCustomAssets{{"label", std::string("text")}, {"logo", icon}}},
      {TVXInternalNativeAdAssetKeyAdChoicesView, tvx::View::create()},
  });
  EXPECT_EQ(rightKinds.headline(), "Headline");
  EXPECT_EQ(rightKinds.icon(), icon);
  EXPECT_EQ(rightKinds.starRating(), tvx::DecimalNumber(45, -1));
  EXPECT_EQ(rightKinds.muteThisAdDefaultMuteURL()->absoluteString(), url.absoluteString());
  ASSERT_TRUE(rightKinds.customAssets());
  EXPECT_EQ(std::get<std::string>(rightKinds.customAssets()->at("label")), "text");
  EXPECT_EQ(std::get<TVXNativeAdImageRef>(rightKinds.customAssets()->at("logo")), icon);
  EXPECT_EQ(rightKinds.adChoicesView(), nullptr);  // the SDK draws its own

  // The same keys holding other kinds.
  TVXNativeAdAssets wrongKinds({
      {TVXInternalNativeAdAssetKeyHeadline, icon},
      {TVXInternalNativeAdAssetKeyIcon, std::string("https://pages.tavrix.example/icon.png")},
      {TVXInternalNativeAdAssetKeyStarRating, std::string("4.5")},
      {TVXInternalNativeAdAssetKeyMuteThisAdDefaultMuteURL, std::string("https://mads.tavrix-ads.example/mute")},
      {TVXInternalNativeAdAssetKeyImages, icon},
      {TVXInternalNativeAdAssetKeyAttribution, std::vector<TVXNativeAdImageRef>{icon}},
      {TVXInternalNativeAdAssetKeyMuteThisAdReasons, tvx::Dictionary{}},
      {TVXInternalNativeAdAssetKeyExtraAssets, std::string("{}")},
      {TVXInternalNativeAdAssetKeyCustomAssets, tvx::Dictionary{{"label", "text"}}},
      {TVXInternalNativeAdAssetKeyMediaContent, icon},
  });
  // No conversion is expected between kinds: the text of a URL is not a URL, "4.5" is not a
  // decimal number, a single image is not a list of images, and a general dictionary is not a map
  // of custom assets.
  EXPECT_FALSE(wrongKinds.headline());
  EXPECT_FALSE(wrongKinds.icon());
  EXPECT_FALSE(wrongKinds.starRating());
  EXPECT_FALSE(wrongKinds.muteThisAdDefaultMuteURL());
  EXPECT_FALSE(wrongKinds.images());
  EXPECT_FALSE(wrongKinds.attribution());
  EXPECT_FALSE(wrongKinds.muteThisAdReasons());
  EXPECT_FALSE(wrongKinds.extraAssets());
  EXPECT_FALSE(wrongKinds.customAssets());
  EXPECT_FALSE(wrongKinds.mediaContent());
  EXPECT_FALSE(wrongKinds.callToAction());  // absent
}

}  // namespace
