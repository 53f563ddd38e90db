/*
 * Runs the image download against a local ad server and checks both of its outcomes. The fixture
 * routes a made-up host to that server, and download() starts a request, waits for the completion
 * and hands back what it received. The tests then compare the image's scale and size, or the
 * error's domain, code and description.
 */
#include "native_ads/TVXNativeAdImageDownload.h"

#include <atomic>

#include <gtest/gtest.h>

#include "foundation/TVXErrors.h"
#include "settings/TVXSettings.h"
#include "testing/AdServerTest.h"

namespace {

constexpr const char* kHost = "images.tavrix.example";

class NativeImageDownloadTest : public tvx::testing::AdServerTest {
 protected:
  void SetUp() override {
    AdServerTest::SetUp();
    routeHostToServer(kHost);
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{"allow_early_networking_before_init", true}});
    session_ = TVXURLSession::create();
  }

  // Shared between the waiting test and the completion, which holds its own reference; the storage
  // therefore outlives a wait that gives up early.
  struct Outcome {
    std::atomic<bool> done{false};  // written on the download's queue after the rest
    tvx::ImageRef image;
    tvx::ErrorRef error;
  };
  std::shared_ptr<Outcome> download(const std::string& path, double scale = 1) {
    auto outcome = std::make_shared<Outcome>();
    TVXNativeCreateImageFromURL(
        *tvx::URL::parse(hostURL(kHost, path)), session_, TVXEventContext::rootContext(),
        [outcome](const tvx::ImageRef& image, const tvx::ErrorRef& error) {
          outcome->image = image;
          outcome->error = error;
          // The release store pairs with the acquire load in the wait below, so a reader that sees
          // true also sees the image and the error written before it.
          outcome->done.store(true, std::memory_order_release);
        },
        scale);
    // A fatal assertion cannot be used in a function that returns a value, so a timeout is
    // recorded here and the outcome is returned unfilled.
    EXPECT_TRUE(runUntil([outcome] { return outcome->done.load(std::memory_order_acquire); })) << path;
    return outcome;
  }

  std::shared_ptr<TVXURLSession> session_;
};

TEST_F(NativeImageDownloadTest, ABodyThatDecodesIsTheImageAtTheScale) {
  // Four bytes per pixel: 8 * 4 * 4 makes 128 bytes.
  auto png = tvx::Image::imageWithPixels(8, 4, std::vector<uint8_t>(8 * 4 * 4, 0xff))->pngData();
  server().respond("/icon.png", tvx::adserver::Response::text(png.toString(), 200, "image/png"));
  auto outcome = download("/icon.png", 2);
  ASSERT_TRUE(outcome->image);
  EXPECT_EQ(outcome->error, nullptr);
  EXPECT_DOUBLE_EQ(outcome->image->scale(), 2);
  // The size is in points: 8 pixels at scale 2 are 4 points wide.
  EXPECT_DOUBLE_EQ(outcome->image->size().width, 4);
}

TEST_F(NativeImageDownloadTest, FailuresAreInternalErrorFifteen) {
  server().respond("/empty.png", tvx::adserver::Response::text(""));
  server().respond("/text.png", tvx::adserver::Response::text("not an image"));
  server().respond("/reset.png", tvx::adserver::Response::reset());
  struct Case {
    const char* path;
    const char* description;  // null: the transport error's own
  } cases[] = {
      {"/empty.png", "Failed to load data. Received 0 bytes."},
      {"/text.png", "Failed to load data. Received 12 bytes."},
      {"/reset.png", nullptr},
  };
  for (const auto& c : cases) {
    auto outcome = download(c.path);
    EXPECT_FALSE(outcome->image) << c.path;
    ASSERT_TRUE(outcome->error) << c.path;
    EXPECT_EQ(outcome->error->domain(), TVXErrorDomainInternal) << c.path;
    EXPECT_EQ(outcome->error->code(), 15) << c.path;
    if (c.description) {
      EXPECT_EQ(outcome->error->localizedDescription(), c.description);
    } else {
      // The wording of a transport error is not fixed here; the test asks for some text that is
      // not the decoding failure's, which shows that the error came through the transport branch.
      EXPECT_FALSE(outcome->error->localizedDescription().empty());
      EXPECT_EQ(outcome->error->localizedDescription().find("Failed to load data"), std::string::npos);
    }
  }
}

}  // namespace
