/*
 * Checks that the public media content wrapper forwards to whichever internal content it currently
 * holds, and that an image content works on its own. Images are built from pixels in memory, while
 * the video content starts from an empty video dictionary and is loaded before use. Calls to
 * setMainImage are followed by a drain of the main queue before the results are read. The last
 * test swaps a video content for an image content to see the wrapper's controller change with it.
 */
#include "TavrixMobileAds/TVXMediaContent.h"

#include <gtest/gtest.h>

#include "TavrixMobileAds/TVXNativeAdImage.h"
#include "native/TVXAdVideoController.h"
#include "native/TVXVideoControllerState.h"
#include "native_ads/TVXAdMediaContent.h"
#include "native_ads/TVXImageMediaContent.h"
#include "native_ads/TVXMediaContentTest.h"
#include "platform/uikit/ImageView.h"

namespace {

using tvx::Value;

// The buffer holds four bytes per pixel, so picture(40, 20) fills 40 * 20 * 4 = 3200 bytes with
// 255.
std::shared_ptr<TVXNativeAdImage> picture(size_t width, size_t height) {
  return std::make_shared<TVXNativeAdImage>(tvx::Image::imageWithPixels(width, height, std::vector<uint8_t>(width * height * 4, 255)));
}

class MediaContentWrapperTest : public tvx::testing::MediaContentTest {};

TEST_F(MediaContentWrapperTest, ImageContentShowsItsMainImage) {
  auto first = picture(40, 20);
  auto content = TVXImageMediaContent::create(first);
  EXPECT_EQ(content->intrinsicContentSize(), (tvx::Size{40, 20}));
  // The ratio is width over height: 40 / 20 = 2.
  EXPECT_DOUBLE_EQ(content->aspectRatio(), 2);
  EXPECT_EQ(content->duration(), 0);
  EXPECT_EQ(content->videoController(), nullptr);

  auto view = std::dynamic_pointer_cast<tvx::ImageView>(content->mediaView());
  ASSERT_TRUE(view);
  EXPECT_EQ(content->mediaView(), view) << "one view for every call";
  EXPECT_EQ(view->image(), first->image());
  EXPECT_EQ(view->contentMode(), tvx::ImageView::ContentMode::ScaleAspectFit);

  auto second = picture(10, 10);
  // The view obtained earlier has to follow the new image, so the checks below keep using the same
  // view pointer.
  content->setMainImage(second);
  drainMainQueue();
  EXPECT_EQ(content->mainImage(), second);
  EXPECT_EQ(view->image(), second->image());
  EXPECT_DOUBLE_EQ(content->aspectRatio(), 1);
}

TEST_F(MediaContentWrapperTest, ThePublicContentReadsTheInternalOne) {
  auto image = picture(30, 10);
  auto wrapper = TVXMediaContent::create();
  EXPECT_FALSE(wrapper->hasVideoContent());
  EXPECT_EQ(wrapper->aspectRatio(), 0);
  EXPECT_EQ(wrapper->mainImage(), nullptr);

  auto imageContent = TVXImageMediaContent::create(image);
  wrapper->setInternalMediaContent(imageContent);
  EXPECT_FALSE(wrapper->hasVideoContent()) << "image content has no video";
  EXPECT_DOUBLE_EQ(wrapper->aspectRatio(), 3);
  EXPECT_EQ(wrapper->mainImage(), image->image());
  ASSERT_TRUE(wrapper->videoController());
  // The wrapper hands out a controller even for image content, whose own controller is null; it is
  // just bound to no video.
  EXPECT_EQ(tvx::VideoControllerState::boundVideo(*wrapper->videoController()), nullptr);

  // The picture set by the app arrives wrapped in a native ad image; nil clears it.
  auto replacement = tvx::Image::imageWithPixels(2, 4, std::vector<uint8_t>(2 * 4 * 4, 0));
  wrapper->setMainImage(replacement);
  drainMainQueue();
  EXPECT_EQ(wrapper->mainImage(), replacement);
  EXPECT_DOUBLE_EQ(wrapper->aspectRatio(), 0.5);
  wrapper->setMainImage(nullptr);
  drainMainQueue();
  EXPECT_EQ(wrapper->mainImage(), nullptr);
  EXPECT_EQ(imageContent->mainImage(), nullptr);
}

TEST_F(MediaContentWrapperTest, AVideoContentBindsANewVideoController) {
  auto content = TVXAdMediaContent::create(ad, Value::dictionary({{"video", Value::dictionary({})}}));
  tvx::testing::MediaLoadResult result;
  content->loadVideoWithCompletionHandler(result.handler());
  // The load reports through its handler, so the test pumps until a call is counted. ASSERT ends
  // the test on failure because the later lines dereference the video controller.
  ASSERT_TRUE(runUntil([&] { return result.calls > 0; }));
  ASSERT_TRUE(content->videoController());

  auto wrapper = TVXMediaContent::create();
  wrapper->setInternalMediaContent(content);
  auto controller = wrapper->videoController();
  EXPECT_EQ(tvx::VideoControllerState::boundVideo(*controller), content->videoController());
  // A bound controller is not enough: the wrapper reports video only once the internal controller
  // says it has some.
  EXPECT_FALSE(wrapper->hasVideoContent());
  content->videoController()->setHasVideoContent(true);
  content->videoController()->setDuration(30);
  content->videoController()->setCurrentTime(4);
  runUntilIdle();
  EXPECT_TRUE(wrapper->hasVideoContent());
  EXPECT_DOUBLE_EQ(wrapper->duration(), 30);
  EXPECT_DOUBLE_EQ(wrapper->currentTime(), 4);

  // An image content without an image is enough to force a change. The local controller pointer
  // keeps the old object alive, so the new one cannot reuse its address and compare equal.
  wrapper->setInternalMediaContent(TVXImageMediaContent::create(nullptr));
  EXPECT_NE(wrapper->videoController(), controller) << "a new controller for each internal content";
  EXPECT_FALSE(wrapper->hasVideoContent());
}

}  // namespace
