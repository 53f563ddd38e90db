/*
 * Takes one asset view through reporting info and back: a labelled view goes in, one impression
 * URL is updated, and the layout signal is read out of that URL's "nas" parameter. The update
 * answers through a callback, so the test waits for it before it looks at any result.
 */
#include <gtest/gtest.h>

#include "TavrixMobileAds/TVXReportingInfo.h"
#include "foundation/TVXBase64.h"
#include "foundation/TVXURLUtilities.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Window.h"
#include "testing/SDKCoreTest.h"

namespace {

using tvx::testing::SDKCoreTest;

class NativeAdsStartupTest : public SDKCoreTest {};

// Reporting info of a custom-rendered ad gets the layout signal of its asset views from the
// native-ads page through the handler this module installs.
TEST_F(NativeAdsStartupTest, ReportingInfoSendsTheLayoutSignalOfItsAssetViewsToTheNativePage) {
  auto window = tvx::Window::create(tvx::Rect(0, 0, 400, 800));
  window->makeKeyAndVisible();
  auto view = tvx::View::create(tvx::Rect(0, 100, 300, 250));
  window->addSubview(view);
  auto headline = tvx::Label::create("Shoes");
  headline->setFrame(tvx::Rect(10, 10, 100, 20));
  view->addSubview(headline);
  // The key given here is the one the signal files the label under, so the last checks look up
  // "3001" again.
  auto info = TVXReportingInfo::create(view, std::map<std::string, tvx::ViewRef>{{"3001", headline}});

  std::optional<std::vector<std::string>> urls;
  tvx::ErrorRef error;
  bool done = false;
  // The callback writes to this function's locals by reference, so the wait below must finish
  // before they go out of scope.
  info->updateImpressionURLs({"https://ads.tavrix.example/pagead/imp"},
                             [&](const std::optional<std::vector<std::string>>& updated, const tvx::ErrorRef& e) {
                               urls = updated;
                               error = e;
                               done = true;
                             });
  ASSERT_TRUE(runUntil([&] { return done; }));
  ASSERT_EQ(error, nullptr) << error->localizedDescription();
  ASSERT_TRUE(urls && urls->size() == 1);
  auto nas = TVXURLParameterValueForKey(TVXURLFromString((*urls)[0]), "nas");
  // A match at position 0 is required, so cutting four characters below removes exactly "imp." and
  // leaves the encoded signal.
  ASSERT_TRUE(nas && nas->rfind("imp.", 0) == 0) << (*urls)[0];
  auto signal = tvx::parseJSON(TVXBase64DecodedStringForString(nas->substr(4)).value_or(""));
  ASSERT_TRUE(signal);
  EXPECT_EQ((*signal)["asset_view_signal"]["3001"]["text"].stringValue(), "Shoes");
  EXPECT_FALSE((*signal)["policy_validator_enabled"].boolValue()) << "no ad";
}

}  // namespace
