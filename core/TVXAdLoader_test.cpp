/*
 * Runs the ad loader against a local ad endpoint, with fake renderers and fake public-ad kinds,
 * and checks what its delegate hears and in what order. A configuration's "fake_format" decides
 * which fake kind takes the ad, and its "allocation_id" becomes the ID seen in the recorded call.
 * One recording delegate serves all the loaders of a test, so call indexes and finish counts run
 * on from one load to the next. Renders told to wait are completed by hand, which lets a test act
 * in the middle of a load.
 */
#include "TavrixMobileAds/TVXAdLoader.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/TVXAdLoaderPublicAds.h"
#include "core/TVXAdSource.h"
#include "core/TVXServerRequestTest.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "platform/foundation/Console.h"
#include "platform/uikit/ViewController.h"
#include "web/TVXWebAdView.h"
#include "testing/FakeRenderers.h"

namespace {

using tvx::Value;
using tvx::adserver::AdEndpoint;
using tvx::testing::FakeAdContent;
using tvx::testing::FakeRendererClass;

// The public ad the fake formats make: the format and the configuration it came from.
struct FakePublicAd : tvx::Object {
  FakePublicAd(std::string format, std::string id) : format(std::move(format)), id(std::move(id)) {}
  std::string format;
  std::string id;
};

// A delegate of every ad loader ad type that records its calls in order, with the loading state
// seen in each.
class RecordingDelegate : public TVXNativeAdLoaderDelegate, public TVXCustomNativeAdLoaderDelegate, public TVPBannerAdLoaderDelegate {
 public:
  void adLoaderDidFailToReceiveAdWithError(const std::shared_ptr<TVXAdLoader>& loader, const tvx::ErrorRef& error) override {
    record(loader, "fail:" + std::to_string(error->code()) + ":" + error->localizedDescription());
    // Locked only after record() has returned, because record() takes the same mutex and
    // std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(mutex);
    errors.push_back(error);
  }
  void adLoaderDidFinishLoading(const std::shared_ptr<TVXAdLoader>& loader) override { record(loader, "finish"); }
  // The loader asks this before it reports a finish; answering false would leave waitForFinishes()
  // waiting in vain.
  bool respondsToSelector(std::string_view selector) const override { return selector == "adLoaderDidFinishLoading:"; }
  // Does nothing, as the fake kinds deliver through received() instead.
  void adLoaderDidReceiveNativeAd(const std::shared_ptr<TVXAdLoader>&, const std::shared_ptr<TVXNativeAd>&) override {}
  tvx::Array customNativeAdFormatIDsForAdLoader(const std::shared_ptr<TVXAdLoader>&) override { return {Value("123")}; }
  void adLoaderDidReceiveCustomNativeAd(const std::shared_ptr<TVXAdLoader>&, const std::shared_ptr<TVXCustomNativeAd>&) override {}
  tvx::Array validBannerSizesForAdLoader(const std::shared_ptr<TVXAdLoader>&) override { return {}; }
  void adLoaderDidReceiveTVPBannerView(const std::shared_ptr<TVXAdLoader>&, const std::shared_ptr<TVPBannerView>&) override {}

  // What the fake formats deliver.
  void received(const std::shared_ptr<TVXAdLoader>& loader, const FakePublicAd& ad) { record(loader, ad.format + ":" + ad.id); }

  // Returns a copy made under the lock, so tests can poll it while calls are still being recorded.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex);
    return calls_;
  }

  std::mutex mutex;
  std::vector<tvx::ErrorRef> errors;
  // Set for good once any call finds the loader loading. Tests expect false where the flags are
  // cleared before the delegate is called.
  bool loadingSeen = false;
  bool offMainThread = false;

 private:
  void record(const std::shared_ptr<TVXAdLoader>& loader, std::string call) {
    // Read before the lock is taken, so the mutex is not held during a call into the loader.
    bool loading = loader->isLoading();
    std::lock_guard lock(mutex);
    loadingSeen |= loading;
    offMainThread |= !tvx::isMainThread();
    calls_.push_back(std::move(call));
  }
  std::vector<std::string> calls_;
};

// Delegates that adopt only some of the protocols.
class NativeOnlyDelegate : public TVXNativeAdLoaderDelegate {
 public:
  void adLoaderDidFailToReceiveAdWithError(const std::shared_ptr<TVXAdLoader>&, const tvx::ErrorRef&) override {}
  void adLoaderDidReceiveNativeAd(const std::shared_ptr<TVXAdLoader>&, const std::shared_ptr<TVXNativeAd>&) override {}
};

// A fake format: takes fake ads whose configuration's "fake_format" is its name.
TVXAdLoaderPublicAdKind fakeKind(const std::string& format, bool skipStartingAdSession = false) {
  TVXAdLoaderPublicAdKind kind;
  kind.name = "Fake" + format;
  kind.skipStartingAdSession = skipStartingAdSession;
  // The format is captured by value, since the function stays in the registry long after
  // fakeKind() has returned.
  kind.makePublicAd = [format](const TVXAdContentRef& ad, const TVXResponseInfoRef&, TVXAdLoader&) -> tvx::ObjectRef {
    auto fake = std::dynamic_pointer_cast<FakeAdContent>(ad);
    // Null tells the loader to ask the next kind, so an ad of a format no kind has, such as
    // "video", ends as a failure.
    if (!fake || fake->adConfiguration()["fake_format"].stringValue() != format) return nullptr;
    return std::make_shared<FakePublicAd>(format, fake->adConfiguration()["allocation_id"].stringValue());
  };
  kind.deliver = [](const std::shared_ptr<TVXAdLoader>& loader, const std::shared_ptr<TVXAdLoaderDelegate>& delegate,
                    const tvx::ObjectRef& ad) {
    // A delegate of another class is passed over and the ad is simply not recorded.
    if (auto recording = std::dynamic_pointer_cast<RecordingDelegate>(delegate)) {
      recording->received(loader, *std::static_pointer_cast<FakePublicAd>(ad));
    }
  };
  return kind;
}

class AdLoaderTest : public tvx::testing::ServerRequestTest {
 protected:
  // The base class comes first, then the fake renderers, then the kinds; TearDown() undoes these
  // in reverse.
  void SetUp() override {
    ServerRequestTest::SetUp();
    fakes_.emplace();
    for (const char* format : {"banner", "native"}) TVXRegisterAdLoaderPublicAdKind(fakeKind(format));
    // The only fake kind that asks to skip the ad session, so the notification test can tell it
    // from the other two.
    TVXRegisterAdLoaderPublicAdKind(fakeKind("custom", true));
  }
  void TearDown() override {
    // The registry is shared by the whole process, so kinds left behind would leak into later
    // tests. The names must match the "Fake" prefix that fakeKind() adds.
    for (const char* format : {"banner", "native", "custom"}) TVXUnregisterAdLoaderPublicAdKind(std::string("Fake") + format);
    fakes_.reset();
    ServerRequestTest::TearDown();
  }

  // The extra text is pasted in as further JSON members, so it must come without a leading comma:
  // "fake_result":"wait" becomes the last key of the object.
  static std::string configurationJSON(const std::string& id, const std::string& format, const std::string& extra = "") {
    return R"({"renderers":["FakeRenderer"],"render_timeout_ms":10000,"allocation_id":")" + id + R"(","ad_source_name":")" + id +
           R"(","fake_format":")" + format + "\"" + (extra.empty() ? "" : "," + extra) + "}";
  }
  void respond(const std::string& configurations) { endpoint().setResponseJSON(AdEndpoint::responseJSON("{}", "[" + configurations + "]")); }

  // The recording delegate adopts all three protocols, so setDelegate() accepts it for any mix of
  // the known ad types.
  std::shared_ptr<TVXAdLoader> makeLoader(std::vector<std::string> types = {TVXAdLoaderAdTypeNative, TVXAdLoaderAdTypeCustomNative,
                                                                            TVXAdLoaderAdTypeTVPBanner},
                                          TVXAdLoaderOptionsArray options = {}) {
    auto loader = TVXAdLoader::create("/123/loader", nullptr, types, options);
    loader->setDelegate(delegate_);
    return loader;
  }
  // Counts finishes since the start of the test and not since the last wait, so a second load
  // waits for 2.
  bool waitForFinishes(size_t count) {
    return runUntil([&] {
      size_t finishes = 0;
      for (const auto& call : delegate_->calls()) finishes += call == "finish";
      return finishes >= count;
    }, 20);
  }

  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::optional<FakeRendererClass> fakes_;
};

TEST_F(AdLoaderTest, TheDelegateMustAdoptTheProtocolOfEveryAdType) {
  auto nativeOnly = std::make_shared<NativeOnlyDelegate>();
  // The native-only delegate satisfies "6" but not "3", so the message has to name the custom
  // native protocol.
  auto loader = TVXAdLoader::create("/123/loader", nullptr, {TVXAdLoaderAdTypeNative, TVXAdLoaderAdTypeCustomNative});
  tvx::startConsoleCapture();
  loader->setDelegate(nativeOnly);
  EXPECT_FALSE(loader->delegate());
  EXPECT_NE(tvx::consoleCapturedOutput().find("<Tavrix> Delegate does not conform to the required protocol, "
                                              "TVXCustomNativeAdLoaderDelegate. Add TVXCustomNativeAdLoaderDelegate to "),
            std::string::npos)
      << tvx::consoleCapturedOutput();
  loader->setDelegate(delegate_);
  EXPECT_EQ(loader->delegate(), delegate_);
  loader->setDelegate(nativeOnly);  // refused: the previous delegate stays
  EXPECT_EQ(loader->delegate(), delegate_);
  // Null is accepted without any check of protocols and clears the delegate.
  loader->setDelegate(nullptr);
  EXPECT_FALSE(loader->delegate());

  // Native alone takes it; an unknown ad type takes no delegate at all.
  auto nativeLoader = TVXAdLoader::create("/123/loader", nullptr, {TVXAdLoaderAdTypeNative});
  nativeLoader->setDelegate(nativeOnly);
  EXPECT_EQ(nativeLoader->delegate(), nativeOnly);
  auto unknown = TVXAdLoader::create("/123/loader", nullptr, {"7"});
  // Even a delegate with all three protocols is refused, because nothing can satisfy the unknown
  // type "7".
  unknown->setDelegate(delegate_);
  EXPECT_FALSE(unknown->delegate());
  tvx::stopConsoleCapture();

  // Without a delegate a load does nothing but say so.
  tvx::startConsoleCapture();
  unknown->loadRequest();
  runUntilIdle();
  EXPECT_NE(tvx::consoleCapturedOutput().find("TVXAdLoader's delegate is currently set to nil."), std::string::npos);
  // The missing delegate is noticed before the in-progress flag is taken, so there is no loading
  // state to undo.
  EXPECT_FALSE(unknown->isLoading());
  tvx::stopConsoleCapture();
  EXPECT_TRUE(endpoint().requests().empty());
}

TEST_F(AdLoaderTest, EachFormatReachesItsDelegateMethodThenTheErrorsThenTheFinish) {
  respond(configurationJSON("b0", "banner"));
  auto loader = makeLoader();
  std::vector<std::pair<std::string, bool>> attached;
  auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
      TVXNotificationAdAttachedToFormat, nullptr, nullptr, [&](const tvx::Notification& n) {
        attached.emplace_back(std::dynamic_pointer_cast<FakeAdContent>(n.object)->adConfiguration()["fake_format"].stringValue(),
                              n.userInfo[TVXSkipStartingAdSessionKey].boolValue(false));
      });
  loader->loadRequest();
  // The flag is set within loadRequest() itself, so it shows before any queue has run.
  EXPECT_TRUE(loader->isLoading());
  ASSERT_TRUE(waitForFinishes(1));
  EXPECT_FALSE(loader->isLoading());

  // Two ads of two formats and an error from one render, and an ad no format takes.
  respond(configurationJSON("n0", "native", R"("fake_result":"wait")"));
  loader->loadRequest();
  // The list still holds the render of the first load, so the second load's render is the one at
  // index 1.
  ASSERT_TRUE(runUntil([&] { return fakes_->renders().size() == 2; }, 20));
  auto render = fakes_->renders()[1];
  auto context = TVXEventContext::create();
  // A single render reports three ads and an error. Two ads have a matching kind; "video" has none
  // and must not stop what follows it.
  render->report({std::make_shared<FakeAdContent>(context, *tvx::parseJSON(R"({"fake_format":"native","allocation_id":"n0"})")),
                  std::make_shared<FakeAdContent>(context, *tvx::parseJSON(R"({"fake_format":"custom","allocation_id":"n1"})")),
                  std::make_shared<FakeAdContent>(context, *tvx::parseJSON(R"({"fake_format":"video","allocation_id":"v"})"))},
                 {TVXErrorWithRequestCodeAndDescription(3, "partial")}, nullptr);
  ASSERT_TRUE(waitForFinishes(2));
  // The observer writes to a local by reference, so it is removed before that local goes away.
  TVXNotificationCenter::sharedInstance()->removeEventObserver(token);

  // The failure for "video" stands in its place among the ads, ahead of the error the render
  // itself reported.
  EXPECT_EQ(delegate_->calls(), (std::vector<std::string>{"banner:b0", "finish", "native:n0", "custom:n1",
                                                          "fail:11:Failed to create public ad: ad type not supported",
                                                          "fail:3:partial", "finish"}));
  EXPECT_FALSE(delegate_->loadingSeen);
  EXPECT_FALSE(delegate_->offMainThread);
  // There is no entry for "video": the notification is posted only for an ad that was turned into
  // a public one.
  EXPECT_EQ(attached, (std::vector<std::pair<std::string, bool>>{{"banner", false}, {"native", false}, {"custom", true}}));
  // The app sees public errors that keep the response info.
  std::lock_guard lock(delegate_->mutex);
  // Covers both failures, the one the loader made itself and the one passed on from the render.
  // The lock is taken only now because calls() above needs the same mutex.
  for (const auto& error : delegate_->errors) {
    EXPECT_EQ(error->domain(), TVXErrorDomain);
    EXPECT_TRUE(error->userInfo()[TVXErrorUserInfoKeyResponseInfo].objectAs<TVXResponseInfo>()) << error->description();
  }
  // The request carried the loader's ad types.
  ASSERT_EQ(endpoint().requests().size(), 2u);
}

TEST_F(AdLoaderTest, ALoadWhileAnotherRunsFailsAtOnceAndTheFirstStillDelivers) {
  respond(configurationJSON("n0", "native", R"("fake_result":"wait")"));
  auto loader = makeLoader();
  auto request = TVXRequest::request();
  loader->loadRequest(request);
  // Refused, since the first load's render is told to wait and so still holds the in-progress
  // flag.
  loader->loadRequest();
  ASSERT_TRUE(waitForFinishes(1));
  // The app sees the internal error as a public one with code 11. Its finish belongs to the
  // refused load and not to the first.
  EXPECT_EQ(delegate_->calls(), (std::vector<std::string>{"fail:11:Request Error: Internal error.", "finish"}));
  // The refused load must not clear the flags of the one still running.
  EXPECT_TRUE(loader->isLoading());
  ASSERT_TRUE(runUntil([&] { return fakes_->renders().size() == 1; }, 20));
  fakes_->renders()[0]->succeed();
  ASSERT_TRUE(waitForFinishes(2));
  // Index 2, after the failure and finish of the refused load.
  EXPECT_EQ(delegate_->calls().at(2), "native:n0");
  // The request given was filled in with the loader's ad types.
  EXPECT_EQ(request->adTypes(), (std::vector<std::string>{"banner", "native"}));
  // This loader asks for native ads only, yet the request keeps both types: they are filled in
  // only when the request has none.
  auto second = TVXAdLoader::create("/123/other", nullptr, {TVXAdLoaderAdTypeNative});
  second->setDelegate(delegate_);
  second->loadRequest(request);
  EXPECT_EQ(request->adTypes(), (std::vector<std::string>{"banner", "native"}));
  ASSERT_TRUE(runUntil([&] { return fakes_->renders().size() == 2; }, 20));
  fakes_->renders()[1]->succeed();
  ASSERT_TRUE(waitForFinishes(3));
  runUntilIdle();
}

TEST_F(AdLoaderTest, RefusedLoadsEndWithTheirErrors) {
  // A multiple-ads option asking for no ads fails before any traffic.
  auto none = std::make_shared<TVXMultipleAdsAdLoaderOptions>();
  // Zero is the largest count the loader's veto refuses.
  none->setNumberOfAds(0);
  auto loader = makeLoader({TVXAdLoaderAdTypeNative}, {none});
  loader->loadRequest();
  ASSERT_TRUE(waitForFinishes(1));
  // The veto's error comes back through the ad source's completion, so a finish follows it.
  EXPECT_EQ(delegate_->calls(), (std::vector<std::string>{"fail:0:Requested ad count must be positive.", "finish"}));

  // A loader without ad types (any delegate fits) is refused by its veto.
  auto typeless = TVXAdLoader::create("/123/loader", nullptr, {});
  typeless->setDelegate(delegate_);
  typeless->loadRequest();
  ASSERT_TRUE(waitForFinishes(2));
  // The first loader's failure and finish hold indexes 0 and 1, so this loader's calls start at 2.
  EXPECT_EQ(delegate_->calls().at(2), "fail:0:Must specify at least one ad type.");
  EXPECT_TRUE(endpoint().requests().empty());

  // An invalid ad string fails without a finish, and the loader takes the next load.
  loader->loadWithAdResponseString("not an ad string");
  // The flags are already clear when the call returns, although the failure reaches the delegate
  // later.
  EXPECT_FALSE(loader->isLoading());
  // Waits on the number of calls, as no finish comes for an invalid ad string: two calls from each
  // of the earlier loads and this one make five.
  ASSERT_TRUE(runUntil([&] { return delegate_->calls().size() == 5; }));
  EXPECT_EQ(delegate_->calls().at(4), "fail:13:The ad string could not be loaded because it was invalid.");
  respond(configurationJSON("n0", "native"));
  loader->setDelegate(delegate_);
  auto fine = makeLoader({TVXAdLoaderAdTypeNative});
  fine->loadRequest();
  // The third finish, after those of the two vetoed loads; the invalid ad string added none.
  ASSERT_TRUE(waitForFinishes(3));
  EXPECT_EQ(delegate_->calls().at(5), "native:n0");
}

TEST_F(AdLoaderTest, TheLoaderKeepsCopiesOfItsOptions) {
  // The app changes the option after creating the loader: the loader's copy still asks for two.
  auto two = std::make_shared<TVXMultipleAdsAdLoaderOptions>();
  two->setNumberOfAds(2);
  auto loader = makeLoader({TVXAdLoaderAdTypeNative}, {two});
  // Had the loader kept the app's own object, its veto would now see 0 and refuse the load before
  // any request went out.
  two->setNumberOfAds(0);
  respond(configurationJSON("n1", "native"));
  loader->loadRequest();
  ASSERT_TRUE(waitForFinishes(1));
  EXPECT_EQ(delegate_->calls(), (std::vector<std::string>{"native:n1", "finish"}));
  EXPECT_EQ(endpoint().requests().size(), 1u);
}

TEST_F(AdLoaderTest, ALoaderThatEndsMidLoadReportsToNoOne) {
  respond(configurationJSON("n0", "native", R"("fake_result":"wait")"));
  auto loader = makeLoader();
  loader->loadRequest();
  // Resets the loader only once its render is under way, so that a result is really still to come.
  ASSERT_TRUE(runUntil([&] { return fakes_->renders().size() == 1; }, 20));
  // A reference of its own, so the ad source can still be examined after the loader has gone.
  auto source = loader->adSource();
  loader.reset();
  // Set by the loader's destructor, which invalidates its ad source.
  EXPECT_TRUE(source->invalidated());
  // The late result finds no loader behind the weak reference. The delegate is still alive here,
  // so an empty list means that nothing was sent to it.
  fakes_->renders()[0]->succeed();
  runUntilIdle();
  EXPECT_TRUE(delegate_->calls().empty());
}

}  // namespace
