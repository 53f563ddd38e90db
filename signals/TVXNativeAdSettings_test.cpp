/*
 * Checks that repeated and simultaneous reports of an ad type leave one entry per type, and that
 * the signal source sends the entries held by the shared settings object. The source is collected
 * as a real request would, then compared whole.
 */
#include "signals/TVXNativeAdSettings.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "testing/SignalsTest.h"

namespace {

class NativeAdSettingsTest : public tvx::testing::SignalsTest {
 protected:
  tvx::Dictionary entries(const TVXSignalSourceRef& source) {
    tvx::Dictionary result = collect("nas", source);
    // Left in, the timestamp would make the empty check and the whole-dictionary comparison fail.
    result.erase("start_signals_timestamp");
    return result;
  }
};

TEST_F(NativeAdSettingsTest, EachTypeIsRecordedOnceAndSentWithTheNextRequests) {
  auto settings = TVXNativeAdSettings::sharedInstance();
  EXPECT_TRUE(settings->nativeAdSettings().empty());
  EXPECT_TRUE(entries(TVXNativeAdSettingsSignalSource()).empty());

  settings->mediaViewUnavailableToRenderMediaContentForAdType("6");
  // The second report of "6" must add nothing: the list still holds one entry.
  settings->mediaViewUnavailableToRenderMediaContentForAdType("6");
  // A read after the writes from the same thread sees them.
  tvx::Value entry = tvx::Value::dictionary({{"template_id", "6"}, {"uses_media_view", 0}});
  EXPECT_EQ(settings->nativeAdSettings(), tvx::Array{entry});
  EXPECT_EQ(tvx::Value(entries(TVXNativeAdSettingsSignalSource())),
            tvx::Value::dictionary({{"native_advanced_settings", tvx::Value::array({entry})}}));

  // From several threads at once: still one entry per type.
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; i++) {
    threads.emplace_back([settings] {
      // Odd j reports "3" and even j "6", so both types race in all 4 threads, 25 times each per
      // thread. "6" is there already, which leaves two entries.
      for (int j = 0; j < 50; j++) settings->mediaViewUnavailableToRenderMediaContentForAdType(j % 2 ? "3" : "6");
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(settings->nativeAdSettings().size(), 2u);
}

}  // namespace
