/*
 * Pins how the container views size, place and swap an ad's content. The tests put a container in
 * the fixture's window; the resizing ones then post size notifications with `ad` as sender and
 * compare the resulting frames, the change notifications gathered by Posts and the errors gathered
 * by EventRecorder. Sizes build on each other within a test, so the order of steps and table rows
 * matters. Errors are read after settle, because they are posted from another queue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "TavrixMobileAds/TVXAdSize.h"
#include "formats/TVXContainerAdView.h"
#include "formats/TVXFluidContainerAdView.h"
#include "formats/TVXFluidSizedAdView.h"
#include "formats/TVXInterscrollerContainerAdView.h"
#include "formats/TVXSizedAdView.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/MainThreadObject.h"
#include "platform/uikit/Window.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"
#include "web/TVXSwappableView.h"

namespace {

using tvx::testing::EventRecorder;

constexpr double kNoMetric = tvx::kViewNoIntrinsicMetric;

// Notifications of one name from one sender, in order.
struct Posts {
  Posts(const std::string& name, const tvx::ObjectRef& sender) {
    // The handler captures `this`, so a Posts must stay where it was built and not be copied or
    // moved.
    observers->addObserverForName(name, sender, nullptr, [this](const tvx::Notification& n) { received.push_back(n); });
  }
  std::vector<tvx::Notification> received;
  // Declared after `received`, so the collection is destroyed before the vector its handler writes
  // to. The initialiser here also makes it ready for the constructor body.
  std::shared_ptr<TVXObserverCollection> observers = std::make_shared<TVXObserverCollection>();
};

class AdContainerViewsTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    window = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
    window->makeKeyAndVisible();
  }
  std::shared_ptr<tvx::Window> window;
  TVXEventContextRef context = TVXEventContext::rootContext();
  // A bare object is enough, since the views only need an identity to match as the notifications'
  // sender.
  std::shared_ptr<tvx::Object> ad = std::make_shared<tvx::Object>();
};

TEST_F(AdContainerViewsTest, BaseViewPostsWindowMovesAndRoundedSizeChanges) {
  auto view = TVXView::create(tvx::Rect(0, 0, 320, 50), context);
  Posts moves(TVXMainThreadNotificationAdViewDidMoveToWindow, view);
  Posts sizes(TVXMainThreadNotificationAdViewSizeDidChange, view);
  window->addSubview(view);
  view->removeFromSuperview();
  window->addSubview(view);
  EXPECT_EQ(moves.received.size(), 3u);  // in, out, in again

  // `posts` is the running total, not the count per step. 320.4 and 320.5 still count as 320,
  // 320.6 counts as 321 and posts, 321 is then no change, and 330 posts again.
  struct Step {
    double width;
    size_t posts;
  } steps[] = {{320, 0}, {320.4, 0}, {320.5, 0}, {320.6, 1}, {321, 1}, {330, 2}};
  for (const auto& step : steps) {
    view->setFrame(tvx::Rect(0, 0, step.width, 50));
    // Forces the layout pass now, so that the count can be compared within the same step.
    view->layoutIfNeeded();
    EXPECT_EQ(sizes.received.size(), step.posts) << step.width;
  }
}

// A view whose picture cannot be taken.
class UnsnappableView : public tvx::View {
 public:
  static std::shared_ptr<UnsnappableView> create(const tvx::Rect& frame) {
    return tvx::adoptMainThreadObject(new UnsnappableView(frame));
  }
  tvx::ViewRef snapshotViewAfterScreenUpdates(bool) override { return nullptr; }

 private:
  using tvx::View::View;
};

TEST_F(AdContainerViewsTest, SwappableViewLendsItsViewOut) {
  EventRecorder events;
  auto web = tvx::View::create(tvx::Rect(10, 10, 320, 50));
  // The wrapper takes over the view's place, (10, 10) with its size, and the view itself moves to
  // the wrapper's origin.
  auto swappable = TVXSwappableView::create(web, context);
  window->addSubview(swappable);
  EXPECT_EQ(swappable->frame(), tvx::Rect(10, 10, 320, 50));
  EXPECT_EQ(web->frame(), tvx::Rect(0, 0, 320, 50));
  // The refused subview leaves the count at 1, the held view alone, and accounts for one of the
  // two error messages checked at the end.
  swappable->addSubview(tvx::View::create());
  EXPECT_EQ(swappable->subviews().size(), 1u);

  // The held view follows the swappable view's size.
  swappable->setFrame(tvx::Rect(10, 10, 300, 250));
  EXPECT_EQ(web->frame(), tvx::Rect(0, 0, 300, 250));

  // Lent out to a presenter: the snapshot stands in, and stays through a second swap.
  auto presenter = tvx::View::create(tvx::Rect(0, 0, 390, 844));
  // Adding the view to the presenter takes it out of the swappable view, so the swap below must
  // not pull it back.
  presenter->addSubview(web);
  swappable->swapViewForImage();
  auto snapshot = swappable->snapshotView();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(web->superview(), presenter);
  swappable->swapViewForImage();
  // The same snapshot object must survive; a second picture would be taken while the real view is
  // away.
  EXPECT_EQ(swappable->snapshotView(), snapshot);
  // Takes the view back from the presenter and drops the snapshot, so the held view is again the
  // only subview.
  swappable->restoreSwappedView();
  EXPECT_EQ(web->superview(), swappable);
  EXPECT_FALSE(swappable->snapshotView());
  EXPECT_EQ(swappable->subviews(), std::vector<tvx::ViewRef>{web});

  // Swapped in place: the view leaves; a picture that cannot be made leaves an empty view.
  auto unsnappable = UnsnappableView::create(tvx::Rect(0, 0, 320, 50));
  auto second = TVXSwappableView::create(unsnappable, context);
  second->swapViewForImage();
  ASSERT_TRUE(second->snapshotView());
  EXPECT_EQ(second->snapshotView()->frame(), tvx::Rect(0, 0, 320, 50));
  EXPECT_TRUE(second->snapshotView()->subviews().empty());
  EXPECT_FALSE(unsnappable->superview());
  events.settle();
  auto messages = events.errorMessages();  // posted from a global queue, in either order
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(messages, (std::vector<std::string>{"Attempted to add subview to swappable view.", "Failed to create a snapshot view."}));
}

TEST_F(AdContainerViewsTest, SizedViewFollowsThePublisherSize) {
  EventRecorder events;
  auto content = tvx::View::create(tvx::Rect(0, 0, 320, 50));
  auto sized = TVXSizedAdView::create(content, {320, 50}, context, ad);
  window->addSubview(sized);
  Posts changes(TVXMainThreadNotificationAdIntrinsicContentSizeDidChange, ad);
  EXPECT_EQ(sized->intrinsicContentSize(), (tvx::Size{320, 50}));

  // A null `size` leaves the key out altogether, which is how the missing-dictionary case is
  // posted.
  auto publish = [&](tvx::Value size) {
    tvx::Dictionary info;
    if (!size.isNull()) info["size"] = size;
    TVXPostNotification(TVXMainThreadNotificationPublisherAdSizeDidChange, ad, tvx::Value(info));
  };
  publish(TVXDictionaryFromTVXAdSize(TVXAdSizeMediumRectangle));
  EXPECT_EQ(content->frame().size, (tvx::Size{300, 250}));
  EXPECT_EQ(sized->contentSize(), (tvx::Size{300, 250}));
  ASSERT_EQ(changes.received.size(), 1u);
  // The notification carries the size before the change, 320x50, while the view already reports
  // 300x250.
  EXPECT_EQ(changes.received[0].userInfo[TVXNotificationAdPreviousIntrinsicContentSizeUserInfoKey],
            tvx::Value(tvx::Dictionary{{"width", 320.0}, {"height", 50.0}}));

  // Sizes no view can take are refused; a missing dictionary shrinks the content to nothing.
  publish(tvx::Value(tvx::Dictionary{{"width", 300.0}, {"height", std::numeric_limits<double>::quiet_NaN()}, {"flags", 1}}));
  publish(tvx::Value(tvx::Dictionary{{"width", 300.0}, {"height", -20.0}, {"flags", 1}}));
  EXPECT_EQ(sized->contentSize(), (tvx::Size{300, 250}));
  publish(tvx::Value());
  EXPECT_EQ(sized->contentSize(), (tvx::Size{0, 0}));
  EXPECT_EQ(changes.received.size(), 2u);
  events.settle();
  EXPECT_EQ(events.errorMessages().size(), 2u);

  // Layout centres the content; a mediated refresh swaps it.
  sized->setFrame(tvx::Rect(0, 0, 400, 100));
  sized->setContentSize({320, 50});
  content->setFrame(tvx::Rect(0, 0, 320, 50));
  sized->layoutIfNeeded();
  // The centre of a 400x100 view is (200, 50), whatever the size of the content.
  EXPECT_EQ(content->center(), (tvx::Point{200, 50}));
  auto next = tvx::View::create(tvx::Rect(0, 0, 320, 50));
  sized->mediationBannerInnerRefreshWithView(next);
  EXPECT_FALSE(content->superview());
  EXPECT_EQ(sized->view(), next);
  // The mask is 1 + 4 + 8 + 32 for the left, right, top and bottom margins. The width and height
  // bits, 2 and 16, stay off, so resizing the container moves the new view without stretching it.
  EXPECT_EQ(next->autoresizingMask(), 45u);  // the four flexible margins
}

TEST_F(AdContainerViewsTest, FluidSizedViewTakesTheCreativesHeight) {
  EventRecorder events;
  auto content = tvx::Label::create("fluid");
  auto fluid = TVXFluidSizedAdView::create(content, ad);
  fluid->setFrame(tvx::Rect(0, 0, 390, 200));
  window->addSubview(fluid);
  Posts changes(TVXMainThreadNotificationAdIntrinsicContentSizeDidChange, ad);
  // Before the creative says a height, the content's own height counts.
  EXPECT_EQ(fluid->intrinsicContentSize(), (tvx::Size{kNoMetric, content->intrinsicContentSize().height}));

  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // The rows run in order on one view and `posts` is cumulative. An equal height posts nothing,
  // whether given as integer or double, and numeric text is accepted. The missing, NaN, infinite
  // and negative rows keep 80 and log one error each, hence four errors; zero is a valid height.
  struct Case {
    tvx::Value height;
    double expected;
    size_t posts;
  } cases[] = {
      {tvx::Value(120.0), 120, 1},  {tvx::Value(120), 120, 1},    {tvx::Value("80"), 80, 2},
      {tvx::Value(), 80, 2},        {tvx::Value(nan), 80, 2},     {tvx::Value(inf), 80, 2},
      {tvx::Value(-5.0), 80, 2},    {tvx::Value(0.0), 0, 3},
  };
  for (const auto& c : cases) {
    tvx::Dictionary info;
    if (!c.height.isNull()) info["height"] = c.height;
    TVXPostNotification(TVXNotificationAdSizeDidChange, ad, tvx::Value(info));
    // The new height is applied through the main queue, so it has to be drained before the view is
    // read.
    drainMainQueue();
    EXPECT_EQ(fluid->contentHeight(), c.expected) << c.height.doubleValue(-99);
    EXPECT_EQ(changes.received.size(), c.posts) << c.height.doubleValue(-99);
  }
  // The first change reports no metric as the previous height, although intrinsicContentSize was
  // answering with the label's own height until then.
  EXPECT_EQ(changes.received[0].userInfo[TVXNotificationAdPreviousIntrinsicContentSizeUserInfoKey],
            tvx::Value(tvx::Dictionary{{"width", kNoMetric}, {"height", kNoMetric}}));
  events.settle();
  EXPECT_EQ(events.errorMessages().size(), 4u);
  // Stops the test before the indexing below if no error came; the EXPECT above would carry on.
  ASSERT_FALSE(events.errorMessages().empty());
  // rfind with position 0 matches only at the start, so this checks the prefix and ignores the
  // detail after it.
  EXPECT_EQ(events.errorMessages()[0].rfind("Content size notification is missing a valid height. ", 0), 0u);

  // Full width, centred vertically.
  fluid->setContentHeight(100);
  fluid->layoutIfNeeded();
  // The view is 200 high and the content 100, so the top edge is at (200 - 100) / 2 = 50.
  EXPECT_EQ(content->frame(), tvx::Rect(0, 50, 390, 100));
}

TEST_F(AdContainerViewsTest, ContainerFixesItsContentToThePublishedSize) {
  auto container = TVXContainerAdView::create(tvx::Rect(0, 0, 390, 300), context);
  window->addSubview(container);
  auto content = tvx::View::create(tvx::Rect(0, 0, 320, 50));
  container->setView(content);
  container->setResizeMessageSource(ad);
  window->layoutIfNeeded();
  // Centred in 390x300: x is (390 - 320) / 2 = 35 and y is (300 - 50) / 2 = 125.
  EXPECT_EQ(content->frame(), tvx::Rect(35, 125, 320, 50));

  auto publish = [&](const tvx::Value& userInfo) {
    TVXPostNotification(TVXMainThreadNotificationPublisherAdSizeDidChange, ad, userInfo);
    window->layoutIfNeeded();
    return content->frame().size;
  };
  // The refused rows expect the 300x250 left by the first one, so it must stay first. A missing
  // "size" is ignored here, unlike in the sized view, while an empty dictionary shrinks the
  // content to nothing.
  struct Case {
    const char* name;
    tvx::Value userInfo;
    tvx::Size size;
  } cases[] = {
      {"medium rectangle", tvx::Value(tvx::Dictionary{{"size", TVXDictionaryFromTVXAdSize(TVXAdSizeMediumRectangle)}}), {300, 250}},
      {"no size", tvx::Value(tvx::Dictionary{}), {300, 250}},
      {"invalid size", tvx::Value(tvx::Dictionary{{"size", tvx::Dictionary{{"width", -1}, {"height", -1}, {"flags", 0}}}}), {300, 250}},
      {"infinite size", tvx::Value(tvx::Dictionary{{"size", tvx::Dictionary{{"width", 10}, {"height", std::numeric_limits<double>::infinity()}, {"flags", 1}}}}), {300, 250}},
      {"empty size", tvx::Value(tvx::Dictionary{{"size", tvx::Dictionary{}}}), {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(publish(c.userInfo), c.size) << c.name;
  // Still one width and one height constraint after five publishes: a new size must not pile up
  // constraints.
  EXPECT_EQ(container->fixedSizeConstraints().size(), 2u);

  // Without a source nothing follows; a new content replaces the old one.
  container->setResizeMessageSource(nullptr);
  // The banner size is posted by the former source, so the content keeps the 0x0 of the last row.
  EXPECT_EQ(publish(tvx::Value(tvx::Dictionary{{"size", TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)}})), (tvx::Size{0, 0}));
  auto next = tvx::View::create(tvx::Rect(0, 0, 100, 20));
  container->setView(next);
  EXPECT_FALSE(content->superview());
  EXPECT_EQ(container->intrinsicContentSize(), next->intrinsicContentSize());
}

TEST_F(AdContainerViewsTest, FluidContainerContentFillsTheWidth) {
  auto container = TVXFluidContainerAdView::create(tvx::Rect(0, 0, 390, 300), context);
  window->addSubview(container);
  auto content = tvx::View::create(tvx::Rect(0, 0, 100, 60));
  container->setView(content);
  window->layoutIfNeeded();
  // The width stretches from 100 to the container's 390, while the height stays 60 and is centred:
  // (300 - 60) / 2 = 120.
  EXPECT_EQ(content->frame(), tvx::Rect(0, 120, 390, 60));
}

TEST_F(AdContainerViewsTest, InterscrollerLabelsAndFixedAdView) {
  EventRecorder events;
  // The header's height of 0 is deliberate input: a label is still made for it, whereas the second
  // configuration has no height key and gets no label.
  tvx::Value configuration = *tvx::parseJSON(
      R"({"header": {"text": "Scroll to continue", "height": 0, "text_size": 12}, "footer": {"text": "Ad", "height": 30}})");
  auto container = TVXInterscrollerContainerAdView::create(tvx::Rect(0, 300, 390, 200), context, configuration);
  ASSERT_TRUE(container->headerView() && container->footerView());
  EXPECT_EQ(container->headerView()->frame().size, (tvx::Size{390, 0}));
  EXPECT_EQ(container->headerView()->text(), "Scroll to continue");
  EXPECT_EQ(container->headerView()->fontSize(), 12);
  EXPECT_EQ(container->footerView()->textColor(), tvx::Color::whiteColor());
  EXPECT_TRUE(container->clipsToBounds());
  auto withoutHeights = TVXInterscrollerContainerAdView::create(tvx::Rect(0, 0, 390, 200), context,
                                                               *tvx::parseJSON(R"({"header": {"text": "x"}})"));
  EXPECT_FALSE(withoutHeights->headerView());
  EXPECT_FALSE(withoutHeights->footerView());

  auto ad = tvx::View::create(tvx::Rect(0, 0, 390, 600));
  container->setAdView(ad);
  // The second ad view is refused with an error, and the first one stays in place.
  container->setAdView(tvx::View::create());
  EXPECT_EQ(container->adView(), ad);
  EXPECT_EQ(container->subviews().front(), ad);  // behind the labels
  EXPECT_EQ(container->intrinsicContentSize(), (tvx::Size{kNoMetric, kNoMetric + 30}));

  // In a window, the ad view stays in the middle of the window while the container moves.
  window->addSubview(container);
  window->layoutIfNeeded();
  // The ad view is centred in the window, not in the container: (844 - 600) / 2 = 122, although
  // the container starts at 300.
  EXPECT_EQ(ad->convertRectToView(ad->bounds(), window), tvx::Rect(0, 122, 390, 600));
  container->setFrame(tvx::Rect(0, 100, 390, 200));
  // Only the origin changed, so a layout pass is asked for explicitly.
  container->setNeedsLayout();
  window->layoutIfNeeded();
  EXPECT_EQ(ad->convertRectToView(ad->bounds(), window), tvx::Rect(0, 122, 390, 600));
  // The footer keeps to the container's bottom edge, unlike the ad view: 200 - 30 = 170.
  EXPECT_EQ(container->footerView()->convertRectToView(container->footerView()->bounds(), container), tvx::Rect(0, 170, 390, 30));
  // Moved to another window, it is centred there alone.
  auto other = tvx::Window::create(tvx::Rect(0, 0, 390, 700));
  other->makeKeyAndVisible();
  other->addSubview(container);
  other->layoutIfNeeded();
  // Centred in the new window's height: (700 - 600) / 2 = 50.
  EXPECT_EQ(ad->convertRectToView(ad->bounds(), other), tvx::Rect(0, 50, 390, 600));
  // Constraints left on the old window would go on tying the ad view to it, so the move must
  // remove them.
  EXPECT_TRUE(window->constraints().empty());
  events.settle();
  EXPECT_EQ(events.errorMessages(), std::vector<std::string>{"Interscroller ad view was set multiple times."});
}

}  // namespace
