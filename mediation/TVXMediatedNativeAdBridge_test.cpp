// The mediated native ad bridge: an adapter's native ad read as an SDK native ad, its media
// content, the loader options rebuilt for the adapter, and the monitor that carries events
// between the SDK native ad and the adapter's ad.
#include "mediation/TVXMediatedNativeAdBridge.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <map>
#include <future>
#include <mutex>

#include "TavrixMobileAds/TVXAdLoaderOptions.h"
#include "TavrixMobileAds/TVXMediatedUnifiedNativeAdNotificationSource.h"
#include "TavrixMobileAds/TVXNativeAdImage.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXPresenting.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "mediation/TVXMediatedMediaContent.h"
#include "mediation/TVXMediatedNativeAdAssets.h"
#include "mediation/TVXMediatedNativeAdMonitor.h"
#include "mediation/TVXMediatedNativeAdNotifications.h"
#include "mediation/TVXRTBFullScreenImpressionMonitor.h"
#include "native/TVXAdVideoController.h"
#include "native_ads/TVXNativeAdClickAndImpressionMonitor.h"
#include "native_ads/TVXNativeAdKeys.h"
#include "native_ads/TVXNativeAdViewMonitor.h"
#include "native_ads/TVXNativeAdViewTracker.h"
#include "platform/foundation/Dispatch.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "testing/PlatformTest.h"

namespace {

using ::testing::ElementsAre;
using tvx::Dictionary;
using tvx::Value;

// Four bytes per pixel, so a 40x20 image takes 3200 bytes. Only the dimensions matter to the
// tests: this one has an aspect ratio of 2.
std::shared_ptr<TVXNativeAdImage> imageOfSize(size_t width, size_t height) {
  return std::make_shared<TVXNativeAdImage>(tvx::Image::imageWithPixels(width, height, std::vector<uint8_t>(width * height * 4, 0)));
}

// A mediated ad whose answers a test sets; optional members answer only when named in
// `answers`. Records the hooks called.
class ScriptedNativeAd : public tvx::Object, public TVXMediatedUnifiedNativeAd {
 public:
  // Names are compared exactly. The getters below return their values whether or not they are
  // listed here, so a test can tell whether the caller asked first.
  bool respondsToSelector(std::string_view selector) const override { return answers.count(std::string(selector)) > 0; }
  std::optional<std::string> headline() const override { return headlineValue; }
  std::vector<std::shared_ptr<TVXNativeAdImage>> images() const override { return imageList; }
  std::optional<std::string> body() const override { return "body"; }
  std::shared_ptr<TVXNativeAdImage> icon() const override { return nullptr; }
  std::optional<std::string> callToAction() const override { return std::nullopt; }
  std::optional<tvx::DecimalNumber> starRating() const override { return std::nullopt; }
  std::optional<std::string> store() const override { return std::nullopt; }
  std::optional<std::string> price() const override { return std::nullopt; }
  std::optional<std::string> advertiser() const override { return std::nullopt; }
  std::optional<tvx::Dictionary> extraAssets() const override { return std::nullopt; }
  std::shared_ptr<tvx::View> adChoicesView() const override { return choices; }
  std::shared_ptr<tvx::View> mediaView() const override { return media; }
  bool hasVideoContent() const override { return video; }
  // Differs from the ratios 2 and 3 of the test images, so the result shows which source was read.
  double mediaContentAspectRatio() const override { return 1.75; }
  double duration() const override { return durationValue; }
  // Both times come from one field, which lets a single table row check the two getters.
  double currentTime() const override { return durationValue; }

  void didRenderInView(std::shared_ptr<tvx::View> view, const TVXAssetViewMap& clickable, const TVXAssetViewMap& nonclickable,
                       std::shared_ptr<tvx::ViewController>) override {
    // The entry gives the number of clickable and then of nonclickable asset views: "render 0/1
    // view" means none clickable, one not clickable, and a container view present.
    std::string entry = "render " + std::to_string(clickable.size()) + "/" + std::to_string(nonclickable.size());
    if (view) entry += " view";
    record(entry);
  }
  void didRecordImpression() override { record("impression"); }
  void didRecordClickOnAssetWithName(const std::string& name, std::shared_ptr<tvx::View> view,
                                     std::shared_ptr<tvx::ViewController>) override {
    record("click " + name + (view ? " view" : ""));
  }
  void didUntrackView(std::shared_ptr<tvx::View> view) override {
    // Adds " main" when called on the main thread, so that a test can check the thread as well as
    // the call.
    record(std::string("untrack") + (view ? " view" : "") + (tvx::isMainThread() ? " main" : ""));
  }

  // Returns a copy taken under the lock, because a hook may be recorded from another thread while
  // the test compares.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex);
    return hooks;
  }

  // Starts empty, so an ad answers no optional member until a test names it.
  std::set<std::string> answers;
  std::optional<std::string> headlineValue = "one";
  std::vector<std::shared_ptr<TVXNativeAdImage>> imageList;
  std::shared_ptr<tvx::View> choices;
  std::shared_ptr<tvx::View> media;
  bool video = false;
  double durationValue = 0;

 private:
  void record(const std::string& entry) {
    std::lock_guard lock(mutex);
    hooks.push_back(entry);
  }
  std::mutex mutex;
  std::vector<std::string> hooks;
};

// Runs the block on a global queue and waits for it without running the main queue.
void runOffMainThread(const std::function<void()>& block) {
  // The block may capture the caller's locals by reference, since this function does not return
  // before the block has run. The main thread is blocked meanwhile, so a block that waited for the
  // main queue would never finish.
  std::promise<void> done;
  tvx::DispatchQueue::global()->async([&] {
    EXPECT_FALSE(tvx::isMainThread());
    block();
    done.set_value();
  });
  done.get_future().wait();
}

// The hooks are optional and are named by their full selectors, colons included. An ad without
// these entries gets no hook calls, as the last part of the view tracking test shows.
const std::set<std::string> kAllHooks = {"didRenderInView:clickableAssetViews:nonclickableAssetViews:viewController:",
                                         "didRecordImpression", "didRecordClickOnAssetWithName:view:viewController:",
                                         "didUntrackView:"};

// Lets a test post notifications as one object and count what comes out as another. Counting
// starts with count(), so it has to be called before the action under test.
class MediatedNativeAdBridgeTest : public tvx::testing::PlatformTest {
 protected:
  // Converts with no parent event context, empty features and a new view controller provider, so
  // the outcome depends on the mediated ad alone.
  TVXInternalNativeAdRef convert(const tvx::ObjectRef& mediated) {
    return TVXInternalNativeAdFromMediatedAd(mediated, nullptr, std::make_shared<TVXNativeAdFeatures>(Value(Dictionary{}), Value()),
                                             std::make_shared<TVXRootViewControllerProvider>());
  }
  // Counts the notifications of those names posted with that sender.
  void count(const tvx::ObjectRef& sender, std::initializer_list<const char*> names) {
    // The counter is keyed by name only. When a test observes the same name from two senders,
    // their posts add up in one number, and later checks in such tests expect the earlier count to
    // stand.
    for (const char* name : names) {
      // No queue is given, so the counter rises during the post itself, on the thread that posts.
      // That is why the counts are guarded by a mutex and can be read before the main queue has
      // run.
      observers_->addObserverForName(name, sender, nullptr, [this, name](const tvx::Notification&) {
        std::lock_guard lock(mutex_);
        ++counts_[name];
      });
    }
  }
  // Looking up a name that was never posted inserts it with 0, so "not heard" can be checked like
  // any other count.
  int counted(const char* name) {
    std::lock_guard lock(mutex_);
    return counts_[name];
  }
  // Posts with a chosen sender, which lets a test play the part of the SDK or of the adapter.
  void post(const char* name, const tvx::ObjectRef& sender, Value userInfo = Value()) {
    TVXNotificationCenter::sharedInstance()->postNotificationName(name, sender, std::move(userInfo));
  }

  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::mutex mutex_;
  std::map<std::string, int> counts_;
};

TEST_F(MediatedNativeAdBridgeTest, AConformingAdBecomesANativeAdWhoseAssetsAreAskedAnewEachTime) {
  class NotNative : public tvx::Object {};
  // An object that lacks the asset interface and a null one both fail the cast and give no native
  // ad.
  EXPECT_FALSE(convert(std::make_shared<NotNative>()));
  EXPECT_FALSE(convert(nullptr));

  auto mediated = std::make_shared<ScriptedNativeAd>();
  // The view is set but "adChoicesView" is not yet among the answers, which the check further down
  // depends on.
  mediated->choices = tvx::View::create(tvx::Rect(0, 0, 15, 15));
  auto ad = convert(mediated);
  ASSERT_TRUE(ad);
  EXPECT_EQ(ad->adConfigurationAdType(), "6");
  EXPECT_EQ(ad->publicAdClass(), TVXNativeAdPublicClass::NativeAd);
  auto assets = ad->assets();
  ASSERT_TRUE(assets);
  EXPECT_EQ(assets->headline(), std::optional<std::string>("one"));
  // Changed after the conversion: a getter that had copied its value would still say "one".
  mediated->headlineValue = "two";
  EXPECT_EQ(assets->headline(), std::optional<std::string>("two"));
  EXPECT_EQ(assets->body(), std::optional<std::string>("body"));
  // An optional getter the ad does not answer gives nothing, even when it holds a value.
  EXPECT_FALSE(assets->adChoicesView());
  // Only the answer changes here, not the view, so the different result comes from asking the ad
  // first.
  mediated->answers.insert("adChoicesView");
  EXPECT_EQ(assets->adChoicesView(), mediated->choices);
  EXPECT_FALSE(assets->attribution());
  EXPECT_FALSE(assets->customAssets());
  EXPECT_FALSE(assets->muteThisAdReasons());
  EXPECT_FALSE(assets->muteThisAdDefaultMuteURL());
  // The two calls must give the same object, since the media content keeps state such as its image
  // view and a replaced main image.
  EXPECT_EQ(assets->mediaContent(), assets->mediaContent());

  // The native ad keeps the mediated ad alive through its assets.
  std::weak_ptr<ScriptedNativeAd> weakMediated = mediated;
  // Drops the test's own reference; the assets object now holds the last strong one.
  mediated.reset();
  EXPECT_FALSE(weakMediated.expired());
  // Both have to go, because the local `assets` shares the object that the native ad holds and
  // would keep the mediated ad alive by itself.
  ad.reset();
  assets.reset();
  EXPECT_TRUE(weakMediated.expired());
}

TEST_F(MediatedNativeAdBridgeTest, MediaContentShowsTheAdaptersVideoOrAnImageViewOfTheFirstImage) {
  auto mediated = std::make_shared<ScriptedNativeAd>();
  // The first image has a ratio of 40 / 20 = 2 and the second of 1, so the ratio also shows which
  // one was taken.
  mediated->imageList = {imageOfSize(40, 20), imageOfSize(10, 10)};
  // The media view is set from the start, yet the image view must be used until the ad reports
  // video.
  mediated->media = tvx::View::create(tvx::Rect(0, 0, 300, 200));
  auto assets = std::make_shared<TVXMediatedNativeAdAssets>(mediated);
  auto content = assets->mediaContent();

  // No video: an image view of the first image, made once, scaled to fit.
  auto imageView = std::dynamic_pointer_cast<tvx::ImageView>(content->mediaView());
  ASSERT_TRUE(imageView);
  // The same view must come back, as the app may already have placed it on screen.
  EXPECT_EQ(content->mediaView(), imageView);
  EXPECT_EQ(imageView->image(), mediated->imageList[0]->image());
  EXPECT_EQ(imageView->contentMode(), tvx::ImageView::ContentMode::ScaleAspectFit);
  EXPECT_DOUBLE_EQ(content->aspectRatio(), 2);

  // A new main image shows in the view already made and sets the aspect ratio.
  auto replacement = imageOfSize(30, 10);
  // The test runs on the main thread, so the existing view has the new picture as soon as this
  // returns. The new ratio is 30 / 10 = 3.
  content->setMainImage(replacement);
  EXPECT_EQ(imageView->image(), replacement->image());
  EXPECT_DOUBLE_EQ(content->aspectRatio(), 3);
  EXPECT_EQ(content->mainImage(), replacement);

  // Video: the adapter's media view (none when it does not answer) and its aspect ratio.
  mediated->answers = {"hasVideoContent", "mediaContentAspectRatio"};
  // The ad now reports video but does not yet answer "mediaView". The result must be null, not the
  // image view made earlier, because video takes the choice away from the image.
  mediated->video = true;
  EXPECT_FALSE(content->mediaView());
  mediated->answers.insert("mediaView");
  EXPECT_EQ(content->mediaView(), mediated->media);
  EXPECT_DOUBLE_EQ(content->aspectRatio(), 1.75);
  EXPECT_TRUE(content->videoController()->hasVideoContent());
  EXPECT_EQ(content->videoController(), content->videoController());

  // With no images, an image view with no image.
  auto bare = std::make_shared<ScriptedNativeAd>();
  auto bareView = std::dynamic_pointer_cast<tvx::ImageView>(std::make_shared<TVXMediatedNativeAdAssets>(bare)->mediaContent()->mediaView());
  ASSERT_TRUE(bareView);
  EXPECT_FALSE(bareView->image());
}

TEST_F(MediatedNativeAdBridgeTest, OnlyValidTimesOfTheAdapterReachTheMediaContent) {
  // A valid time passes unchanged, with 0 as the lowest; a negative value, NaN and infinity each
  // become 0.
  const struct {
    double reported;
    double expected;
  } cases[] = {{12.5, 12.5}, {0, 0}, {-1, 0}, {std::nan(""), 0}, {std::numeric_limits<double>::infinity(), 0}};
  for (const auto& c : cases) {
    // The content refers to the ad weakly, so this local must stay alive while the times are read.
    auto mediated = std::make_shared<ScriptedNativeAd>();
    mediated->answers = {"duration", "currentTime"};
    mediated->durationValue = c.reported;
    TVXMediatedMediaContent content(mediated, nullptr);
    EXPECT_EQ(content.duration(), c.expected) << c.reported;
    EXPECT_EQ(content.currentTime(), c.expected) << c.reported;
  }
  // An ad that does not answer has no time, and one that is gone neither.
  auto silent = std::make_shared<ScriptedNativeAd>();
  // The ad holds 5 but does not answer "duration", so the first reading is 0. The same value comes
  // through once the selector is listed.
  silent->durationValue = 5;
  TVXMediatedMediaContent content(silent, nullptr);
  EXPECT_EQ(content.duration(), 0);
  silent->answers = {"duration"};
  EXPECT_EQ(content.duration(), 5);
  // This was the only strong reference, so the ad is destroyed here and the content falls back to
  // 0.
  silent.reset();
  EXPECT_EQ(content.duration(), 0);
}

TEST_F(MediatedNativeAdBridgeTest, LoaderOptionsAreRebuiltFromTheConfigurationsOptions) {
  // Three ways to end with no options: no "options" at all, a dictionary with neither known key,
  // and a string where a dictionary is expected.
  EXPECT_TRUE(TVXAdLoaderOptionsFromAdConfiguration(Value(Dictionary{})).empty());
  EXPECT_TRUE(TVXAdLoaderOptionsFromAdConfiguration(Value(Dictionary{{"options", Dictionary{{"other", Dictionary{}}}}})).empty());
  EXPECT_TRUE(TVXAdLoaderOptionsFromAdConfiguration(Value(Dictionary{{"options", "native"}})).empty());

  // Without "native" the three native options are not added, so the video option comes first.
  auto videoOnly = TVXAdLoaderOptionsFromAdConfiguration(Value(Dictionary{{"options", Dictionary{{"video", Dictionary{{"startMuted", true}}}}}}));
  ASSERT_EQ(videoOnly.size(), 1u);
  auto video = std::dynamic_pointer_cast<TVXVideoOptions>(videoOnly[0]);
  ASSERT_TRUE(video);
  EXPECT_TRUE(video->startMuted());

  // Three native options and one video option make 4, and the casts below rely on that order. The
  // empty "video" dictionary still counts as present.
  auto both = TVXAdLoaderOptionsFromAdConfiguration(Value(Dictionary{
      {"options", Dictionary{{"native", Dictionary{{"disable_image_loading", true}, {"preferred_ad_choices_position", 2}, {"max_num_ads", 4}}},
                             {"video", Dictionary{}}}}}));
  ASSERT_EQ(both.size(), 4u);
  auto image = std::dynamic_pointer_cast<TVXNativeAdImageAdLoaderOptions>(both[0]);
  auto view = std::dynamic_pointer_cast<TVXNativeAdViewAdOptions>(both[1]);
  auto multiple = std::dynamic_pointer_cast<TVXMultipleAdsAdLoaderOptions>(both[2]);
  video = std::dynamic_pointer_cast<TVXVideoOptions>(both[3]);
  ASSERT_TRUE(image && view && multiple && video);
  EXPECT_TRUE(image->disableImageLoading());
  EXPECT_EQ(view->preferredAdChoicesPosition(), 2);
  EXPECT_EQ(multiple->numberOfAds(), 4);
  // Missing values read as NO.
  EXPECT_FALSE(video->startMuted());

  // The dictionary is present but empty, so the three options exist with their default values.
  auto empty = TVXAdLoaderOptionsFromAdConfiguration(Value(Dictionary{{"options", Dictionary{{"native", Dictionary{}}}}}));
  ASSERT_EQ(empty.size(), 3u);
  EXPECT_FALSE(std::dynamic_pointer_cast<TVXNativeAdImageAdLoaderOptions>(empty[0])->disableImageLoading());
  EXPECT_EQ(std::dynamic_pointer_cast<TVXMultipleAdsAdLoaderOptions>(empty[2])->numberOfAds(), 0);
}

// With both flags true the adapter does the counting: its reports become the SDK's events, and the
// SDK's own impression and tap are ignored.
TEST_F(MediatedNativeAdBridgeTest, AdapterReportedClicksCountOnceAndImpressionsReachTheAppOnce) {
  auto mediated = std::make_shared<ScriptedNativeAd>();
  mediated->answers = kAllHooks;
  auto ad = convert(mediated);
  // The monitor has to stay in a local variable: it is what listens, and the test would hear
  // nothing once it was destroyed.
  auto monitor = TVXMediatedNativeAdMonitor::create(ad, mediated, /*impressions=*/true, /*clicks=*/true);
  count(ad, {TVXNotificationAdDidClick, TVXMainThreadNotificationAdDidRecordClick, TVXNotificationAdDidOnePixelImpression,
             TVXMainThreadNotificationAdDidRecordImpression});

  // From another thread too: the record notifications come from the main queue.
  runOffMainThread([&] {
    TVXMediatedUnifiedNativeAdNotificationSource::mediatedNativeAdDidRecordClick(mediated);
    TVXMediatedUnifiedNativeAdNotificationSource::mediatedNativeAdDidRecordClick(mediated);
    TVXMediatedUnifiedNativeAdNotificationSource::mediatedNativeAdDidRecordImpression(mediated);
    TVXMediatedUnifiedNativeAdNotificationSource::mediatedNativeAdDidRecordImpression(mediated);
  });
  EXPECT_EQ(counted(TVXNotificationAdDidClick), 1);
  EXPECT_EQ(counted(TVXNotificationAdDidOnePixelImpression), 2);
  // Still 0 because the main thread has been busy in this test and its queue has not run; the next
  // line lets it run and the count becomes 1.
  EXPECT_EQ(counted(TVXMainThreadNotificationAdDidRecordClick), 0);
  EXPECT_TRUE(runUntilIdle());
  EXPECT_EQ(counted(TVXMainThreadNotificationAdDidRecordClick), 1);
  EXPECT_EQ(counted(TVXMainThreadNotificationAdDidRecordImpression), 1);

  // The SDK's own impression and tap are not heard while the adapter counts them.
  post(TVXNotificationAdDidImpression, ad);
  post(TVXNotificationNativeAdDidReceiveUnapprovedClick, ad, Value(Dictionary{{"tapped_asset_name", "3001"}}));
  EXPECT_TRUE(mediated->calls().empty());
}

// The opposite of the test above: with both flags false the SDK counts, its impressions and taps
// go to the ad's hooks, and the adapter's reports are ignored.
TEST_F(MediatedNativeAdBridgeTest, TheSDKsImpressionAndTapsReachTheAdsHooksAndTheAppOnce) {
  auto mediated = std::make_shared<ScriptedNativeAd>();
  mediated->answers = kAllHooks;
  auto ad = convert(mediated);
  auto monitor = TVXMediatedNativeAdMonitor::create(ad, mediated, false, false);
  count(ad, {TVXNotificationAdDidClick, TVXMainThreadNotificationAdDidRecordClick, TVXMainThreadNotificationAdDidRecordImpression});

  // Posted twice: the adapter's hook is called for each one, but the app is told of a recorded
  // impression once.
  post(TVXNotificationAdDidImpression, ad);
  post(TVXNotificationAdDidImpression, ad);
  auto tapped = tvx::View::create(tvx::Rect(0, 0, 10, 10));
  post(TVXNotificationNativeAdDidReceiveUnapprovedClick, ad, Value(Dictionary{{"tapped_asset_name", "3001"}, {"tapped_asset_view", Value(tapped)}}));
  // The second tap carries no view, so the hook gets null and its entry lacks the " view" ending.
  // A missing view does not hold the click back.
  post(TVXNotificationNativeAdDidReceiveUnapprovedClick, ad, Value(Dictionary{{"tapped_asset_name", "3002"}}));
  // The adapter's own reports are not heard.
  TVXMediatedUnifiedNativeAdNotificationSource::mediatedNativeAdDidRecordClick(mediated);
  TVXMediatedUnifiedNativeAdNotificationSource::mediatedNativeAdDidRecordImpression(mediated);
  // The record notifications come from the main queue, so it has to run before their counts are
  // read.
  EXPECT_TRUE(runUntilIdle());

  EXPECT_THAT(mediated->calls(), ElementsAre("impression", "impression", "click 3001 view", "click 3002"));
  // One click per tap makes 2, while the app's record notification comes once. Had the adapter's
  // own click been heard, this would be 3.
  EXPECT_EQ(counted(TVXNotificationAdDidClick), 2);
  EXPECT_EQ(counted(TVXMainThreadNotificationAdDidRecordClick), 1);
  EXPECT_EQ(counted(TVXMainThreadNotificationAdDidRecordImpression), 1);
}

// Tracking leads to a render call and untracking to an untrack call. The list of calls is compared
// from its beginning each time, so it grows over the test.
TEST_F(MediatedNativeAdBridgeTest, TrackingTheAdsViewCallsTheRenderAndUntrackHooks) {
  auto mediated = std::make_shared<ScriptedNativeAd>();
  mediated->answers = kAllHooks;
  auto ad = convert(mediated);
  auto monitor = TVXMediatedNativeAdMonitor::create(ad, mediated, false, false);
  count(ad, {TVXNotificationMediatedNativeAdDidRenderInViewCalled});

  auto view = tvx::View::create(tvx::Rect(0, 0, 100, 100));
  // This view stands for an asset; it is passed first as nonclickable and later as clickable,
  // which turns the entry from 0/1 into 1/0.
  auto headline = tvx::View::create(tvx::Rect(0, 0, 10, 10));
  // No clickable views in the user info: the hook gets none.
  post(TVXMainThreadNotificationNativeAdDidTrackView, ad,
       Value(Dictionary{{"view", Value(view)}, {"nonclickable_asset_views", Dictionary{{"3001", Value(headline)}}}}));
  // Ends the tracking while the monitor is alive, so its destruction has nothing left over from
  // this first round.
  post(TVXMainThreadNotificationNativeAdDidUntrackView, ad, Value(Dictionary{{"view", Value(view)}}));
  EXPECT_THAT(mediated->calls(), ElementsAre("render 0/1 view", "untrack view main"));
  EXPECT_EQ(counted(TVXNotificationMediatedNativeAdDidRenderInViewCalled), 1);

  // A view still tracked when the monitor ends is untracked on the main queue.
  post(TVXMainThreadNotificationNativeAdDidTrackView, ad,
       Value(Dictionary{{"view", Value(view)}, {"clickable_asset_views", Dictionary{{"3001", Value(headline)}}}}));
  // Destroying the monitor on another thread while a view is tracked must still lead to an untrack
  // call. The entry ends in " main", which shows that the call was moved to the main queue, hence
  // the run below.
  runOffMainThread([&] { monitor.reset(); });
  EXPECT_TRUE(runUntilIdle());
  EXPECT_THAT(mediated->calls(), ElementsAre("render 0/1 view", "untrack view main", "render 1/0 view", "untrack view main"));

  // Without the hooks nothing is called and nothing posted.
  auto plain = std::make_shared<ScriptedNativeAd>();
  // This ad has an empty set of answers, so neither the render hook nor the notification about it
  // may follow from tracking.
  auto plainAd = convert(plain);
  auto plainMonitor = TVXMediatedNativeAdMonitor::create(plainAd, plain, false, false);
  count(plainAd, {TVXNotificationMediatedNativeAdDidRenderInViewCalled});
  post(TVXMainThreadNotificationNativeAdDidTrackView, plainAd, Value(Dictionary{{"view", Value(view)}}));
  // The number is shared by both ads because counts are kept by name. A post for the plain ad
  // would raise it to 3.
  EXPECT_EQ(counted(TVXNotificationMediatedNativeAdDidRenderInViewCalled), 2);  // the first ad's two renders only
}

// The adapter's reports are posted with the mediated ad as sender and must come out under another
// one: the native ad for screen events, the video controller for video events.
TEST_F(MediatedNativeAdBridgeTest, PresentationAndVideoReportsBecomeTheNativeAdsOwn) {
  auto mediated = std::make_shared<ScriptedNativeAd>();
  mediated->answers = {"hasVideoContent"};
  // Has to be set before the monitor is created, as that is when the monitor decides whether to
  // listen for video.
  mediated->video = true;
  auto ad = convert(mediated);
  auto monitor = TVXMediatedNativeAdMonitor::create(ad, mediated, false, false);
  // The media content gives the same controller each time, so the one observed here is the one
  // that the monitor posts with.
  auto controller = ad->assets()->mediaContent()->videoController();
  count(ad, {TVXNotificationAdWillPresent, TVXNotificationPresenterWillDismiss, TVXNotificationPresenterDidDismiss});
  count(controller, {TVXNotificationVideoStartedPlaying, TVXNotificationVideoPaused, TVXNotificationVideoEnded,
                     TVXNotificationVideoMuted, TVXNotificationVideoUnmuted});

  using Source = TVXMediatedUnifiedNativeAdNotificationSource;
  // Called in the order of a real presentation, followed by the video reports. Each is made once,
  // so the loop below expects exactly 1 for each name.
  Source::mediatedNativeAdWillPresentScreen(mediated);
  Source::mediatedNativeAdWillDismissScreen(mediated);
  Source::mediatedNativeAdDidDismissScreen(mediated);
  Source::mediatedNativeAdDidPlayVideo(mediated);
  Source::mediatedNativeAdDidPauseVideo(mediated);
  Source::mediatedNativeAdDidEndVideoPlayback(mediated);
  // Muting and unmuting are posted directly as notifications, with the mediated ad as sender.
  post(TVXNotificationMediatedNativeAdDidMuteVideo, mediated);
  post(TVXNotificationMediatedNativeAdDidUnmuteVideo, mediated);
  // A report for no ad must have no effect. Had it reached the controller, the count for started
  // playing would be 2.
  Source::mediatedNativeAdDidPlayVideo(nullptr);
  EXPECT_TRUE(runUntilIdle());
  for (const char* name : {TVXNotificationAdWillPresent, TVXNotificationPresenterWillDismiss, TVXNotificationPresenterDidDismiss,
                           TVXNotificationVideoStartedPlaying, TVXNotificationVideoPaused, TVXNotificationVideoEnded,
                           TVXNotificationVideoMuted, TVXNotificationVideoUnmuted}) {
    EXPECT_EQ(counted(name), 1) << name;
  }

  // Video is decided at set-up: an ad that had none then is not heard later.
  auto still = std::make_shared<ScriptedNativeAd>();
  // The ad answers the question about video but says no, since `video` is still false when the
  // monitor is created.
  still->answers = {"hasVideoContent"};
  auto stillAd = convert(still);
  auto stillMonitor = TVXMediatedNativeAdMonitor::create(stillAd, still, false, false);
  // The change comes after set-up, so the ad has video from now on while its monitor is not
  // listening for it.
  still->video = true;
  auto stillController = stillAd->assets()->mediaContent()->videoController();
  count(stillController, {TVXNotificationVideoStartedPlaying});
  Source::mediatedNativeAdDidPlayVideo(still);
  // The 1 is left from the first ad's play report, as both controllers share the counter for this
  // name. A report heard from the second ad would make it 2.
  EXPECT_EQ(counted(TVXNotificationVideoStartedPlaying), 1);
}

}  // namespace
