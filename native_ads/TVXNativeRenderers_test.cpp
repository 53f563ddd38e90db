/*
 * Runs the native ad renderers against images and pages from a test server and checks the ads,
 * errors and requests that come out. Most renderer tests change a few keys of a sample
 * configuration and pass it to render(), which waits for the completion; onlyAd() then unwraps a
 * result that should hold one ad. Two tests call a renderer directly, one to look into it
 * afterwards and one to leave out the pipeline's time-out. The last tests check the
 * immersive-video configuration reader without rendering and replay a fuzz corpus.
 */
#include <gtest/gtest.h>

// Both macros must come before the include, because the fuzz source is compiled into this test and
// picks them up there. Its checks turn into non-fatal expectations, so a failing one is reported
// with its text and the replay goes on.
#define TVX_FUZZ_REPLAY 1
#define TVX_FUZZ_CHECK(condition) EXPECT_TRUE(condition) << #condition
#include "fuzz/native_renderer_configuration_fuzz.cpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "core/TVXRenderPipeline.h"
#include "core/TVXRendererTable.h"
#include "core/TVXServerRequest.h"
#include "core/TVXTargeting.h"
#include "foundation/TVXBase64.h"
#include "foundation/TVXErrors.h"
#include "native_ads/TVXImageMediaContent.h"
#include "native_ads/TVXImmersiveVideoMediaContent.h"
#include "native_ads/TVXMediaContentTest.h"
#include "native_ads/TVXInlineSingleNativeAdRenderer.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "native_ads/TVXNativeAdContext.h"
#include "native_ads/TVXNativeAdKeys.h"
#include "native_ads/TVXNativeRendererConfiguration.h"
#include "platform/uikit/Image.h"
#include "settings/TVXSettings.h"
#include "testing/FakeRenderers.h"
#include "testing/FuzzCorpus.h"
#include "testing/NativeAdConfigurations.h"
#include "testing/SDKCoreTest.h"

namespace {

using tvx::Dictionary;
using tvx::Value;
using tvx::testing::SDKCoreTest;

constexpr const char* kImageHost = "pages.tavrix.example";

// Sends the image host to the test server and serves the same picture under the four image paths
// of the sample configuration. Tests then replace single routes to make a download fail or wait.
class NativeRenderersTest : public SDKCoreTest {
 protected:
  void SetUp() override {
    SDKCoreTest::SetUp();
    routeHostToServer(kImageHost);
    // Four by two pixels at four bytes each make the 32 bytes of 0xff. The content doesn't matter
    // to the tests, only that the data decodes as an image.
    png_ = tvx::Image::imageWithPixels(4, 2, std::vector<uint8_t>(4 * 2 * 4, 0xff))->pngData().toString();
    for (const char* path : {"/icon.png", "/main.png", "/square.png", "/adchoices.png"}) servePNG(path);
  }

  void servePNG(const std::string& path) {
    server().respond(path, tvx::adserver::Response::text(png_, 200, "image/png"));
  }
  void serveMissing(const std::string& path) { server().respond(path, tvx::adserver::Response::text("gone", 404, "text/plain")); }
  // Counts exact path matches among the recorded requests; each comparison adds 0 or 1. A result
  // of zero shows that a download was never started, which a missing image alone could not tell
  // from a failed one.
  size_t requestsFor(const std::string& path) {
    size_t count = 0;
    for (const auto& request : server().requests()) count += request.path == path;
    return count;
  }

  // Gives a fresh copy of the sample configuration for the single renderer. The changes are
  // applied last, so they can also override the renderer list and the 60-second time-out set here.
  static Value nativeConfiguration(const Dictionary& changes = {}) {
    Value configuration = *tvx::parseJSON(tvx::testing::kNativeAdConfigurationJSON);
    configuration.set("renderers", Value::array({"FirstPartyRendererSingleNative"}));
    configuration.set("render_timeout_ms", 60000);
    for (const auto& [key, value] : changes) {
      // A null value removes the key instead of storing null: {"images", Value()} makes a
      // configuration without images. Any other value replaces the whole entry, nested
      // dictionaries included.
      if (value.isNull()) {
        configuration.mutableDictionary().erase(key);
      } else {
        configuration.set(key, value);
      }
    }
    return configuration;
  }

  // The response carries an empty "ad_configs", since the configuration under test is handed to
  // the renderer separately.
  TVXServerTransactionRef transaction(Dictionary common = {}) {
    auto request = TVXServerRequest::create(TVXTargeting::createWithRequest(TVXRequest::request(), std::string("/1/unit")));
    auto response = std::make_shared<TVXServerResponse>(Dictionary{{"common", common}, {"ad_configs", Value::array({})}}, nullptr, tvx::Data());
    return std::make_shared<TVXServerTransaction>(request, response);
  }

  // Renders the configuration with the renderer its list names, as the render pipeline does.
  TVXAdRenderResultRef render(const Value& configuration, const TVXServerTransactionRef& serverTransaction = nullptr) {
    auto result = std::make_shared<TVXAdRenderResultRef>();
    std::atomic<bool> done{false};
    TVXRenderResultForAdConfiguration(TVXRendererClassFromAdConfiguration(configuration),
                                      serverTransaction ? serverTransaction : transaction(), configuration,
                                      [result, &done](const TVXAdRenderResultRef& rendered) {
                                        *result = rendered;
                                        // Set after the result is stored. The flag is atomic, so
                                        // once the waiting side reads true it also sees the
                                        // finished result.
                                        done = true;
                                      });
    EXPECT_TRUE(runUntil([&] { return done.load(); }, 30));
    runUntilIdle();
    return *result;
  }

  // Gives null unless the result holds exactly one ad and that ad is an internal native ad, so
  // callers assert the return value before using it. With one ad it also expects an empty error
  // list, which means a partial failure shows up here.
  static TVXInternalNativeAdRef onlyAd(const TVXAdRenderResultRef& result) {
    if (!result || result->ads().size() != 1) return nullptr;
    EXPECT_TRUE(result->errors().empty());
    return std::dynamic_pointer_cast<TVXInternalNativeAd>(result->ads().front());
  }

  std::string png_;
};

std::vector<std::string> imageURLs(const std::vector<TVXNativeAdImageRef>& images) {
  std::vector<std::string> urls;
  // A null image or one without a URL becomes an empty string rather than being left out, so the
  // list keeps its length and positions and a comparison shows which image is wrong.
  for (const auto& image : images) urls.push_back(image && image->imageURL() ? image->imageURL()->absoluteString() : "");
  return urls;
}

TEST_F(NativeRenderersTest, SingleRendererBuildsTheAdFromItsConfiguration) {
  // The first image answers only once the last one has been served, so the downloads finish out
  // of the server's order.
  auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  // Guarded by the gate's mutex and shared with both handlers by value, so it lives as long as
  // either handler does.
  auto squareServed = std::make_shared<bool>(false);
  server().handle("/square.png", [this, gate, squareServed](const tvx::adserver::RecordedRequest&) {
    // The flag changes under the mutex, so the other handler can't check it, find it false and
    // then miss the notification before it starts to wait.
    std::lock_guard lock(gate->first);
    *squareServed = true;
    gate->second.notify_all();
    return tvx::adserver::Response::text(png_, 200, "image/png");
  });
  server().handle("/main.png", [this, gate, squareServed](const tvx::adserver::RecordedRequest&) {
    std::unique_lock lock(gate->first);
    // The predicate covers the case where /square.png was served first, when no further
    // notification would come. The wait has no time limit: if the server ran its handlers one at a
    // time and started with this one, it would never return.
    gate->second.wait(lock, [&] { return *squareServed; });
    return tvx::adserver::Response::text(png_, 200, "image/png");
  });
  auto result = render(nativeConfiguration({{"watermark_overlay_png_base64", TVXBase64EncodedStringForData(tvx::Data::fromString(png_))}}));
  auto ad = onlyAd(result);
  ASSERT_TRUE(ad);
  EXPECT_TRUE(ad->watermarkView());
  EXPECT_EQ(result->metadata()->adNetworkClassName(), "TVXMAdapterTavrixMorvikAds");
  EXPECT_EQ(ad->adConfigurationAdType(), "6");
  auto assets = std::dynamic_pointer_cast<TVXNativeAdAssets>(ad->assets());
  ASSERT_TRUE(assets);
  EXPECT_EQ(assets->headline(), "Morning coffee, delivered");
  EXPECT_EQ(assets->callToAction(), "Install");
  EXPECT_EQ(assets->advertiser(), "Bean Box");
  ASSERT_TRUE(assets->icon());
  EXPECT_TRUE(assets->icon()->image());
  // An absent list is read as an empty one, so the comparison below fails with a readable
  // difference instead of dereferencing nothing.
  auto images = assets->images().value_or(std::vector<TVXNativeAdImageRef>());
  // The order must be that of the configuration, main before square, although the gate makes
  // square finish first. A renderer that appended images as they arrived would give them reversed.
  EXPECT_EQ(imageURLs(images),
            (std::vector<std::string>{"https://pages.tavrix.example/main.png", "https://pages.tavrix.example/square.png"}));
  for (const auto& image : images) EXPECT_TRUE(image->image());
  // No video: the media content falls back to the first image.
  auto media = std::dynamic_pointer_cast<TVXImageMediaContent>(assets->mediaContent());
  EXPECT_TRUE(media);
  ASSERT_TRUE(assets->attribution());
  ASSERT_EQ(assets->attribution()->icons().size(), 1u);
  EXPECT_EQ(ad->adChoicesIcon(), assets->attribution()->icons().front());
  ASSERT_TRUE(assets->muteThisAdReasons());
  EXPECT_EQ(assets->muteThisAdReasons()->size(), 2u);  // the reason without a ping URL is dropped
  EXPECT_EQ(assets->muteThisAdDefaultMuteURL()->absoluteString(), "https://mads.tavrix-ads.example/mute?r=0");
  ASSERT_TRUE(ad->nativeAdContext());
  EXPECT_EQ(ad->nativeAdContext()->notificationKey(), "native-ad-1");
  EXPECT_TRUE(ad->overlayView());
}

TEST_F(NativeRenderersTest, CustomAssetsAndOwnScriptContext) {
  auto result = render(nativeConfiguration({
      {"ad_mid", ""},
      {"custom_assets", Value::array({
                            Dictionary{{"name", "tagline"}, {"type", "string"}, {"string_value", "first"}},
                            Dictionary{{"name", "tagline"}, {"type", "string"}, {"string_value", "second"}},
                            Dictionary{{"name", "nothing"}, {"type", "string"}},
                            Dictionary{{"name", "clip"}, {"type", "video"}, {"string_value", "x"}},
                            Dictionary{{"name", "logo"}, {"type", "image"}, {"image_value", Dictionary{{"url", "https://pages.tavrix.example/icon.png"}}}},
                        })},
  }));
  auto ad = onlyAd(result);
  ASSERT_TRUE(ad);
  auto custom = ad->assets()->customAssets();
  ASSERT_TRUE(custom);
  // Five elements leave two entries: the second "tagline" replaces the first, "nothing" has no
  // "string_value", "clip" has a type that is ignored, and "logo" is kept as an image.
  EXPECT_EQ(custom->size(), 2u);
  EXPECT_EQ(std::get<std::string>(custom->at("tagline")), "second");
  ASSERT_TRUE(std::holds_alternative<TVXNativeAdImageRef>(custom->at("logo")));
  EXPECT_TRUE(std::get<TVXNativeAdImageRef>(custom->at("logo"))->image());
  // An empty message key gives the ad a script context of its own.
  ASSERT_TRUE(ad->nativeAdContext());
  EXPECT_FALSE(ad->nativeAdContext()->notificationKey());
}

TEST_F(NativeRenderersTest, RequiredAssetsThatFailEndTheRender) {
  // Each case makes some downloads fail or removes a key, and names the required asset that should
  // then end the render. The last case fails all four downloads but requires nothing, which shows
  // that failed assets alone don't stop an ad.
  struct Case {
    const char* name;
    std::vector<std::string> missing;
    Dictionary changes;
    const char* description;  // null: the ad renders without the failed assets
  } cases[] = {
      {"icon", {"/icon.png"}, {{"required_assets", Value::array({"app_icon"})}}, "Failed to load required asset due to error: "},
      {"images", {"/main.png", "/square.png"}, {{"required_assets", Value::array({"images"})}}, "Failed to load required asset."},
      {"attribution absent", {}, {{"required_assets", Value::array({"attribution"})}, {"attribution", Value()}},
       "Failed to load required asset."},
      {"media without fallback", {}, {{"required_assets", Value::array({"media_content"})}, {"images", Value()}},
       "Failed to load required asset due to error: "},
      {"nothing required", {"/icon.png", "/main.png", "/square.png", "/adchoices.png"}, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All four routes are restored first, because the server outlives the cases. Otherwise the 404
    // for /icon.png from the first case would still apply in "images", whose own failures are only
    // /main.png and /square.png.
    for (const char* path : {"/icon.png", "/main.png", "/square.png", "/adchoices.png"}) servePNG(path);
    for (const auto& path : c.missing) serveMissing(path);
    auto result = render(nativeConfiguration(c.changes));
    ASSERT_TRUE(result);
    if (!c.description) {
      auto ad = onlyAd(result);
      ASSERT_TRUE(ad);
      // Failed downloads leave different traces: the icon object stays but has no picture, while
      // failed images and attribution icons are dropped from their lists, leaving the lists
      // present and empty.
      EXPECT_FALSE(ad->assets()->icon()->image());
      EXPECT_TRUE(ad->assets()->images()->empty());
      EXPECT_TRUE(ad->assets()->attribution()->icons().empty());
      continue;
    }
    EXPECT_TRUE(result->ads().empty());
    ASSERT_EQ(result->errors().size(), 1u);
    EXPECT_EQ(result->errors()[0]->domain(), TVXErrorDomainInternal);
    EXPECT_EQ(result->errors()[0]->code(), 16);
    // rfind with position 0 tests for a prefix, since what follows "due to error: " depends on the
    // underlying failure. The full stop in the shorter text keeps it from matching the longer one.
    EXPECT_EQ(result->errors()[0]->localizedDescription().rfind(c.description, 0), 0u) << result->errors()[0]->localizedDescription();
  }
}

TEST_F(NativeRenderersTest, DisabledImageLoadingStillLoadsAttributionIcons) {
  Value configuration = nativeConfiguration();
  // Edited in place so that the other entries of "options" and "native" stay. Passing "options" to
  // nativeConfiguration() would replace the whole dictionary.
  configuration.mutableDictionary()["options"].mutableDictionary()["native"].set("disable_image_loading", true);
  auto ad = onlyAd(render(configuration));
  ASSERT_TRUE(ad);
  // The sum is zero only if none of the three was requested, so one expectation covers them all.
  EXPECT_EQ(requestsFor("/icon.png") + requestsFor("/main.png") + requestsFor("/square.png"), 0u);
  EXPECT_EQ(requestsFor("/adchoices.png"), 1u);
  ASSERT_TRUE(ad->assets()->images());
  // With loading disabled both image objects stay in the list without pictures, so their URLs
  // remain available. This differs from a failed download, after which the image is missing from
  // the list.
  EXPECT_EQ(ad->assets()->images()->size(), 2u);
  EXPECT_FALSE(ad->assets()->images()->front()->image());
  EXPECT_FALSE(ad->assets()->icon()->image());
  EXPECT_EQ(ad->assets()->attribution()->icons().size(), 1u);
}

TEST_F(NativeRenderersTest, VerificationPageLoadsOnlyUnderAWebBaseURL) {
  // Pairs a base URL from the server with the address the verification page should end up with.
  // The https and file URLs run under both values of the setting, because the page is hosted
  // differently in each.
  struct Case {
    const char* baseURL;
    const char* expected;
    bool inScriptContext;  // the setting tvxs:omid:attach_to_hierarchy:enabled
  } cases[] = {
      {"https://omid.tavrix.example/page/", "https://omid.tavrix.example/page/", true},
      {"file:///etc/passwd", "about:blank", true},
      {"https://omid.tavrix.example/page/", "https://omid.tavrix.example/page/", false},
      {"file:///etc/passwd", "about:blank", false},
      {"javascript:alert(1)", "about:blank", false},
  };
  auto rendererClass = TVXRendererClassForKey("FirstPartyRendererSingleNative");
  ASSERT_TRUE(rendererClass);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.baseURL) + (c.inScriptContext ? " in a script context" : " in a web view"));
    // Written in each case, for false as well as true, because the shared settings would otherwise
    // carry the value over from the case before.
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{"tvxs:omid:attach_to_hierarchy:enabled", c.inScriptContext}});
    Value configuration = nativeConfiguration({{"enable_omid", true}});
    configuration.set("omid_settings",
                      Dictionary{{"media_type", 2}, {"omid_html", "<html><body>v</body></html>"}, {"omid_base_url", c.baseURL}});
    // Created here instead of through render(), because the test needs this renderer object
    // afterwards to reach its verification web view controller.
    auto renderer = std::dynamic_pointer_cast<TVXInlineSingleNativeAdRenderer>(rendererClass->createRenderer());
    ASSERT_TRUE(renderer);
    std::atomic<bool> done{false};
    std::vector<TVXAdContentRef> ads;
    renderer->renderWithServerTransaction(transaction(), configuration,
                                          TVXAdRenderingCompletionHandler([&](const std::vector<TVXAdContentRef>& rendered,
                                                                              const std::vector<tvx::ErrorRef>&,
                                                                              const TVXAdRenderingMetadataRef&) {
                                            ads = rendered;
                                            done = true;
                                          }));
    ASSERT_TRUE(runUntil([&] { return done.load(); }, 30));
    EXPECT_EQ(ads.size(), 1u);
    // Read while the test still holds the renderer, and only after the completion has run.
    auto controller = renderer->adVerificationWebViewController();
    ASSERT_TRUE(controller);
    // These are the answers TVXNativeHTMLBaseURLString gives for the same strings: the https URL
    // is kept as it is, while the file and javascript URLs become "about:blank".
    EXPECT_EQ(controller->webView()->URL(), c.expected);
  }
}

// The outer configuration for several ads. Its own "ads" list is empty, since the tests supply the
// ads through the page's "nativeJson"; maxAds is the number asked for.
Value multipleConfiguration(int64_t maxAds) {
  return Dictionary{{"renderers", Value::array({"FirstPartyRendererMultipleNative"})},
                    {"options", Dictionary{{"native", Dictionary{{"max_num_ads", maxAds}}}}},
                    {"ad", Dictionary{{"ad_json", Dictionary{{"ads", Value::array({})}}}}}};
}

TEST_F(NativeRenderersTest, MultipleRendererReportsEveryAdInOrder) {
  Dictionary first = nativeConfiguration().dictionaryValue();
  Dictionary unknown = first;
  // Differs from the first ad only in its renderer name, so the failure can come from nothing
  // else.
  unknown["renderers"] = Value::array({"NoSuchRenderer"});
  Dictionary second = first;
  second["headline"] = "Second";
  configurePage(Dictionary{{"nativeJson", Dictionary{{"ads", Value::array({first, unknown, second})}}}});
  // Five ads are asked for and three are listed, one of which has no renderer, so two ads should
  // come out.
  auto result = render(multipleConfiguration(5));
  ASSERT_TRUE(result);
  const auto& ads = result->ads();
  // Asserted before indexing. The failed entry in the middle leaves no gap: the third listed ad
  // becomes the second reported one.
  ASSERT_EQ(ads.size(), 2u);
  EXPECT_EQ(std::dynamic_pointer_cast<TVXInternalNativeAd>(ads[0])->assets()->headline(), "Morning coffee, delivered");
  EXPECT_EQ(std::dynamic_pointer_cast<TVXInternalNativeAd>(ads[1])->assets()->headline(), "Second");
  // The unknown renderer's no-fill, then the one for fewer ads than asked for.
  const auto& errors = result->errors();
  ASSERT_EQ(errors.size(), 2u);
  for (const auto& error : errors) {
    EXPECT_EQ(error->domain(), TVXErrorDomain);
    EXPECT_EQ(error->code(), 1);
  }
}

TEST_F(NativeRenderersTest, MultipleRendererTimesOutEachSubRender) {
  // Both inner configurations list this name in "renderers", so the fake handles both of them.
  tvx::testing::FakeRendererClass fake("FakeNativeRenderer");
  // Without a time-out of its own the stalled sub-render takes the outer configuration's.
  Dictionary stalled{{"renderers", Value::array({"FakeNativeRenderer"})}, {"fake_result", "wait"}};
  // A renderer that reports an ad of another kind gives internal error 22 in its place.
  Dictionary foreign{{"renderers", Value::array({"FakeNativeRenderer"})}, {"render_timeout_ms", 500}};
  configurePage(Dictionary{{"nativeJson", Dictionary{{"ads", Value::array({stalled, foreign})}}}});
  Value configuration = multipleConfiguration(2);
  // The stalled entry has no time-out of its own, so this value is what ends it.
  configuration.set("render_timeout_ms", 500);
  useMockTime();
  // The renderer alone, without the pipeline's own time-out around it.
  auto renderer = TVXRendererClassFromAdConfiguration(configuration)->createRenderer();
  std::atomic<bool> done{false};
  std::vector<TVXAdContentRef> ads;
  std::vector<tvx::ErrorRef> errors;
  renderer->renderWithServerTransaction(transaction(), configuration,
                                        TVXAdRenderingCompletionHandler([&](const std::vector<TVXAdContentRef>& rendered,
                                                                            const std::vector<tvx::ErrorRef>& failures,
                                                                            const TVXAdRenderingMetadataRef&) {
                                          ads = rendered;
                                          errors = failures;
                                          done = true;
                                        }));
  ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
  EXPECT_TRUE(ads.empty());
  // One error per listed ad, in list order: the stalled entry runs until its time-out and still
  // comes first. Two ads were asked for and two listed, so no extra error for too few ads is
  // added, unlike with five asked and three listed.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0]->domain(), TVXErrorDomainInternal);
  EXPECT_EQ(errors[0]->code(), 17);
  EXPECT_EQ(errors[1]->domain(), TVXErrorDomainInternal);
  EXPECT_EQ(errors[1]->code(), 22);
}

TEST_F(NativeRenderersTest, ImmersiveRendererBuildsAVideoAdFromTheFirstSlot) {
  // The page names the configuration's URL as the video's source.
  server().respond("/native_video.html",
                   tvx::adserver::Response::html(tvx::testing::nativeVideoPage("", "send('video?action=src&src=' + encodeURIComponent(c.url));")));
  // Points the video page setting at the routed host, so the page served above is the one that
  // loads.
  TVXSettings::sharedInstance()->addEntriesFromDictionary(
      {{std::string(tvx::settings::MediaContentVideoSupportURL.name), "https://pages.tavrix.example/native_video.html"}});
  Value ad = Dictionary{{"headline", "Immersive"},
                        {"app_icon", Dictionary{{"url", "https://pages.tavrix.example/icon.png"}}},
                        {"video", Dictionary{{"url", "https://v.tavrix.example/immersive.mp4"}}}};
  // "ad_json" has "slots" and no "ads", so the ad can only be found through the first slot.
  Value configuration = Dictionary{{"renderers", Value::array({"ImmersiveVideoRendererNative"})},
                                   {"render_timeout_ms", 60000},
                                   {"ad", Dictionary{{"ad_json", Dictionary{{"slots", Value::array({Dictionary{{"ads", Value::array({ad})}}})}}}}}};
  auto internal = onlyAd(render(configuration));
  ASSERT_TRUE(internal);
  EXPECT_EQ(internal->adConfigurationAdType(), "6");
  EXPECT_EQ(internal->assets()->headline(), "Immersive");
  EXPECT_TRUE(std::dynamic_pointer_cast<TVXImmersiveVideoMediaContent>(internal->assets()->mediaContent()));
  auto extra = internal->assets()->extraAssets();
  ASSERT_TRUE(extra);
  // The address the page sent back as the video's source, which shows that the video configuration
  // reached the page and that its answer reached the ad.
  EXPECT_EQ(extra->at("mediaUrl").stringValue(), "https://v.tavrix.example/immersive.mp4");
  // The icon keeps its URL and is not downloaded.
  ASSERT_TRUE(internal->assets()->icon());
  EXPECT_FALSE(internal->assets()->icon()->image());
  EXPECT_EQ(requestsFor("/icon.png"), 0u);
}

TEST_F(NativeRenderersTest, ImmersiveRendererNeedsAnAdConfiguration) {
  // Two ways to have no ad: neither "ads" nor "slots", and a first slot without "ads".
  // TVXImmersiveVideoAdConfiguration gives null for both, so both must end in the same error.
  for (const Value& adJSON : {Value(Dictionary{}), Value(Dictionary{{"slots", Value::array({Dictionary{}})}})}) {
    Value configuration = Dictionary{{"renderers", Value::array({"ImmersiveVideoRendererNative"})},
                                     {"render_timeout_ms", 60000},
                                     {"ad", Dictionary{{"ad_json", adJSON}}}};
    auto result = render(configuration);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->errors().size(), 1u);
    EXPECT_EQ(result->errors()[0]->code(), 22);
    EXPECT_EQ(result->errors()[0]->localizedDescription(), "Did not receive an ad configuration during immersive video rendering.");
  }
}

TEST(NativeRendererConfigurationTest, ImmersiveAdConfigurationComesFromAdsOrTheFirstSlot) {
  Value ad = Dictionary{{"headline", "h"}};
  // In the "ads" case the slot's own list is empty, so the ad can only have come from "ads". In
  // the last case a usable ad follows the number 5, yet the result is null because only the first
  // element counts.
  struct Case {
    const char* name;
    Value adJSON;
    bool found;
  } cases[] = {
      {"ads", Dictionary{{"ads", Value::array({ad})}, {"slots", Value::array({Dictionary{{"ads", Value::array({})}}})}}, true},
      {"first slot", Dictionary{{"slots", Value::array({Dictionary{{"ads", Value::array({ad})}}})}}, true},
      {"empty ads win over slots", Dictionary{{"ads", Value::array({})}, {"slots", Value::array({Dictionary{{"ads", Value::array({ad})}}})}}, false},
      {"no dictionary first", Dictionary{{"ads", Value::array({5, ad})}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value found = TVXImmersiveVideoAdConfiguration(Dictionary{{"ad", Dictionary{{"ad_json", c.adJSON}}}});
    EXPECT_EQ(found.isDictionary(), c.found);
    // Looking up a key in a null value reads as empty text, so the same expectation serves found
    // and not found.
    EXPECT_EQ(found["headline"].stringValue(), c.found ? "h" : "");
  }
}

TEST(NativeRendererConfigurationTest, FuzzCorpus) {
  // The entry point comes from the fuzz source included at the top.
  tvx::testing::replayFuzzCorpus("native_renderer_configuration_fuzz", tvx::fuzz::native_renderer_configuration::runOne);
}

}  // namespace
