/*
 * Turns the loosely typed ad configuration of a response into what renderers use: sizes, a web ad
 * view and errors. Making the view has two steps: a preparation collects the settings and
 * dictionary values, and the view is then built from it on the main thread. Strings, arrays and
 * dictionaries are fetched by kind, so a value of the wrong kind is treated like a missing one.
 */
#include "core/TVXAdConfigurationHelpers.h"

#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXRequestConstants.h"
#include "foundation/TVXServerTransactionKeys.h"
#include "foundation/TVXSettingsKeys.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/View.h"
#include "settings/TVXSettingsDefaults.h"
#include "web/TVXWebAdView.h"
#include "web/TVXWebViewConfiguration.h"

namespace {

// Gives a null value when the key is missing, holds something other than an array, or holds an
// empty array; the size check keeps the index in range.
tvx::Value firstElement(const tvx::Value& adConfiguration, std::string_view key) {
  tvx::Value array = TVXObjectForKeyIfIsKindOfClass(adConfiguration, key, TVXClass::Array);
  return array.size() > 0 ? array[size_t{0}] : tvx::Value();
}

// Nothing is returned only when the key is missing or not a string. An empty string counts as
// present and is returned.
std::optional<std::string> stringForKey(const tvx::Value& dictionary, std::string_view key) {
  tvx::Value value = TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::String);
  if (value.isNull()) return std::nullopt;
  return value.stringValue();
}

// A header field cannot carry these; a web view would fail every load with such a user agent.
bool isUsableHeaderValue(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

}  // namespace

TVXAdSize TVXAdSizeForAdConfiguration(const tvx::Value& adConfiguration) {
  return TVXAdSizeFromDictionary(firstElement(adConfiguration, TVXAdConfigKeyAdSizes));
}

TVXAdSize TVXContainerSizeForAdConfiguration(const tvx::Value& adConfiguration) {
  return TVXAdSizeFromDictionary(firstElement(adConfiguration, TVXAdConfigKeyContainerSizes));
}

TVXAdSize TVXContainerSizeForAdConfigurationWithMediatedView(const tvx::Value& adConfiguration,
                                                             const std::shared_ptr<tvx::View>& view) {
  TVXAdSize size = TVXContainerSizeForAdConfiguration(adConfiguration);
  if (TVXBoolForKey(adConfiguration, TVXAdConfigKeyUseThirdPartyContainerHeight)) {
    // A container of 320x50 with a view 80 high becomes 320x80. Without a view the height becomes
    // 0; the configured height is not kept as a fallback.
    size.size.height = view ? view->frame().size.height : 0;
  }
  return size;
}

std::shared_ptr<TVXWebAdView> TVXWebAdViewForAdConfiguration(const tvx::Value& adConfiguration, std::string_view adType,
                                                             TVXEventContextRef context) {
  TVX_CHECK_MAIN_THREAD();
  return TVXWebAdViewWithPreparation(TVXWebAdViewPreparationForAdConfiguration(adConfiguration, adType, context),
                                     std::move(context));
}

TVXWebAdViewPreparation TVXWebAdViewPreparationForAdConfiguration(const tvx::Value& adConfiguration, std::string_view adType,
                                                                  const TVXEventContextRef& context) {
  const bool interstitial = adType == TVXAdTypeInterstitial;
  // An unknown ad type is reported but not refused: the preparation goes on with the banner
  // setting.
  if (!interstitial && adType != TVXAdTypeBanner && adType != TVXAdTypeAppOpenAd) {
    TVXPostErrorEvent(nullptr, "Unsupported ad type. Ad type: %@", adType);
  }
  auto configuration = TVXWebViewConfiguration::fromSetting(interstitial ? TVXSettingsKeyInterstitialWebViewConfiguration
                                                                         : TVXSettingsKeyBannerWebViewConfiguration);
  configuration->setMRAIDURLString(stringForKey(adConfiguration, TVXAdConigKeyMRAIDURLString));

  // Read once and used twice: for the fluid check here and for the view's frame below.
  const TVXAdSize adSize = TVXAdSizeForAdConfiguration(adConfiguration);
  configuration->setCollectDynamicContentSize(TVXAdSizeIsFluid(adSize) &&
                                              tvx::setting(tvx::settings::EnableDynamicFluidContentSize));
  configuration->setScrollEnabled(TVXBoolForKey(adConfiguration, TVXAdConfigKeyIsScrollEnabled));

  if (auto userAgent = stringForKey(adConfiguration, TVXAdConfigKeyCustomUserAgent)) {
    // A refused user agent is just left unset, and the rest of the configuration is still
    // prepared.
    if (isUsableHeaderValue(*userAgent)) {
      configuration->setCustomUserAgent(std::move(userAgent));
    } else {
      TVXPostErrorEvent(context, "Custom user agent refused: it holds a line break or NUL.");
    }
  }

  tvx::Value scripts = TVXObjectForKeyIfIsKindOfClass(adConfiguration, TVXAdConfigKeyWKScriptConfigurationArray, TVXClass::Array);
  // Skipped for a missing or empty array, so the configuration keeps only what its setting gave
  // it.
  if (scripts.size() > 0) configuration->addScriptConfigurations(TVXWKScriptConfigurationArrayFromArray(scripts));

  if (TVXBoolForKey(adConfiguration, TVXAdConfigKeyOMIDEnabled)) {
    configuration->setContentURL(stringForKey(adConfiguration, TVXAdConfigKeyContentURL));
    // May be null when the dictionary is missing; the reads below then give false and 0, so the
    // creative type becomes "htmlDisplay". Only a media type of exactly 1 selects "video".
    tvx::Value omid = TVXObjectForKeyIfIsKindOfClass(adConfiguration, TVXAdConfigKeyOMIDSettings, TVXClass::Dictionary);
    configuration->setOmidJsSessionServiceEnabled(TVXBoolForKey(omid, TVXAdConfigKeyOMIDJsSessionServiceEnabled));
    const bool video = TVXIntegerForKeyWithDefaultValue(omid, TVXAdConfigKeyOMIDSettingsMediaType, 0) == 1;
    configuration->setOmidCreativeType(video ? "video" : "htmlDisplay");
  }

  TVXWebAdViewPreparation preparation;
  // The local pointer is empty after this move, so further changes to the configuration belong
  // above.
  preparation.configuration = std::move(configuration);
  // With no usable "ad_sizes" the size is zero, and so is the frame.
  preparation.frame = tvx::Rect(0, 0, adSize.size.width, adSize.size.height);
  // Both the ad configuration and the app-wide setting must allow the label; either one alone
  // turns it off.
  preparation.rendersTestAdLabel =
      TVXBoolForKey(adConfiguration, TVXAdConfigKeyRenderTestLabel) && tvx::setting(tvx::settings::WebViewTestAdLabelEnabled);
  // Kept even when the label is not rendered; the view then gets the text without being told to
  // show it.
  preparation.testAdLabelText = stringForKey(adConfiguration, TVXAdConfigKeyTestAdLabelText);
  return preparation;
}

std::shared_ptr<TVXWebAdView> TVXWebAdViewWithPreparation(const TVXWebAdViewPreparation& preparation, TVXEventContextRef context) {
  TVX_CHECK_MAIN_THREAD();
  // The preparation keeps its shared pointer, so a second view made from the same preparation is
  // handed the same configuration object.
  auto view = TVXWebAdView::create(preparation.frame, preparation.configuration, std::move(context));
  // Called only to turn the label on; otherwise the view's own default stands.
  if (preparation.rendersTestAdLabel) view->setShouldRenderTestAdLabel(true);
  if (preparation.testAdLabelText) view->setTestAdLabelText(preparation.testAdLabelText);
  return view;
}

tvx::ErrorRef TVXErrorForCommonConfiguration(const tvx::Value& commonConfiguration) {
  tvx::Value publicError = TVXObjectForKeyIfIsKindOfClass(commonConfiguration, TVXCommonAdConfigKeyPublicError, TVXClass::Dictionary);
  // Only a missing or wrongly typed entry means no error. An empty dictionary still gives one,
  // with code 11.
  if (publicError.isNull()) return nullptr;
  const long code = static_cast<long>(TVXIntegerForKeyWithDefaultValue(publicError, "code", 11));
  return TVXErrorWithRequestCodeAndDescription(code, stringForKey(publicError, "description"));
}

tvx::ErrorRef TVXErrorForOversizedCreativeHTML(std::string_view html, const TVXEventContextRef& context) {
  int64_t limit = tvx::setting(tvx::settings::MaxCreativeHTMLBytes);
  // Counts bytes, not characters, and the limit itself is allowed: with a limit of 1000, 1000
  // bytes pass and 1001 are refused. The cast keeps the comparison signed, so a negative limit
  // refuses even empty HTML and does not turn into a huge unsigned number.
  if (static_cast<int64_t>(html.size()) <= limit) return nullptr;
  TVXPostErrorEvent(context, "The creative's HTML (%@ bytes) is larger than max_creative_html_bytes (%@ bytes).",
                    static_cast<int64_t>(html.size()), limit);
  return TVXErrorWithRequestCodeAndDescription(11);
}
