// What several renderers read of an ad configuration in the same way: its ad size and container
// size, the web ad view that shows its HTML creative, and the public error that a response's
// common configuration may carry. Plain functions; any thread, except
// TVXWebAdViewForAdConfiguration (main thread only: it makes a view).
// TVXWebAdViewPreparationForAdConfiguration reads what the view needs on any thread, so a
// renderer can read the settings and the ad configuration before it goes to the main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TavrixMobileAds/TVXAdSize.h"
#include "foundation/TVXEventContext.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Geometry.h"

namespace tvx {
class View;
}
class TVXWebAdView;
class TVXWebViewConfiguration;

// The size of the first element of "ad_sizes" (TVXAdSizeFromDictionary); the zero size without
// flags when the array is missing or empty.
TVXAdSize TVXAdSizeForAdConfiguration(const tvx::Value& adConfiguration);
// The same for "container_sizes".
TVXAdSize TVXContainerSizeForAdConfiguration(const tvx::Value& adConfiguration);
// The container size; with "use_third_party_container_height" true its height is the view's
// frame height (width and flags stay).
TVXAdSize TVXContainerSizeForAdConfigurationWithMediatedView(const tvx::Value& adConfiguration,
                                                             const std::shared_ptr<tvx::View>& view);

// A web ad view set up from the configuration: the web-view setting of the ad type
// ("interstitial_wv_config" for "interstitial", else "banner_wv_config"; an ad type other than
// those two and "app_open_ad" posts an error event), the MRAID script URL, dynamic content size
// for fluid sizes, scrolling, the custom user agent (refused with an error event when it holds
// CR, LF or NUL), extra scripts, Open Measurement options when "enable_omid" is true, and the
// test-ad label. Its frame is the ad size at the origin.
// REQUIRES: main thread.
std::shared_ptr<TVXWebAdView> TVXWebAdViewForAdConfiguration(const tvx::Value& adConfiguration, std::string_view adType,
                                                             TVXEventContextRef context);
// The two halves of the above: what the view is made of (the configuration with its error
// events, the frame, the test-ad label), read on any thread; and the view made from it on the
// main thread.
struct TVXWebAdViewPreparation {
  std::shared_ptr<TVXWebViewConfiguration> configuration;
  tvx::Rect frame;
  bool rendersTestAdLabel = false;
  std::optional<std::string> testAdLabelText;
};
TVXWebAdViewPreparation TVXWebAdViewPreparationForAdConfiguration(const tvx::Value& adConfiguration, std::string_view adType,
                                                                  const TVXEventContextRef& context);
// REQUIRES: main thread.
std::shared_ptr<TVXWebAdView> TVXWebAdViewWithPreparation(const TVXWebAdViewPreparation& preparation, TVXEventContextRef context);

// Null when the HTML creative is no larger than the setting max_creative_html_bytes; otherwise
// posts an error event on the context and returns the render error, public request error 11.
tvx::ErrorRef TVXErrorForOversizedCreativeHTML(std::string_view html, const TVXEventContextRef& context);

// The public request error of the common configuration's "public_error" dictionary ("code",
// 11 when missing; "description", the code's table text when missing); null without one.
tvx::ErrorRef TVXErrorForCommonConfiguration(const tvx::Value& commonConfiguration);
