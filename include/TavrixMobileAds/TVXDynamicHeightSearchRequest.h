// The request of a search banner: the query and the style and feature options of the hosted
// search page, each kept as a property and as a parameter of the page's URL fragment, and the
// page's URL built from them. A plain value object like its base: fill it on one thread before
// the load; building the URL reads settings, user defaults and the interaction signals (the
// latter want the main thread).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TavrixMobileAds/TVXExport.h"
#include "TavrixMobileAds/TVXRequest.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

// X(kind, getter, Setter, parameter name). Kinds: String (the text), Integer and Double (a
// number), OnOff ("on" or "off"), Flag (a boolean number), Style (the text; nil sends "").
#define TVX_SEARCH_REQUEST_OPTIONS(X)                                               \
  X(String, query, Query, "query")                                                  \
  X(Integer, adPage, AdPage, "adPage")                                              \
  X(OnOff, adTestEnabled, AdTestEnabled, "adtest")                                  \
  X(String, channel, Channel, "channel")                                            \
  X(String, hostLanguage, HostLanguage, "hl")                                       \
  X(String, locationExtensionTextColor, LocationExtensionTextColor, "colorLocation") \
  X(Double, locationExtensionFontSize, LocationExtensionFontSize, "fontSizeLocation") \
  X(Flag, clickToCallExtensionEnabled, ClickToCallExtensionEnabled, "clickToCall")  \
  X(Flag, locationExtensionEnabled, LocationExtensionEnabled, "location")           \
  X(Flag, plusOnesExtensionEnabled, PlusOnesExtensionEnabled, "plusOnes")           \
  X(Flag, sellerRatingsExtensionEnabled, SellerRatingsExtensionEnabled, "sellerRatings") \
  X(Flag, siteLinksExtensionEnabled, SiteLinksExtensionEnabled, "siteLinks")        \
  X(String, CSSWidth, CSSWidth, "width")                                            \
  X(Integer, numberOfAds, NumberOfAds, "number")                                    \
  X(String, fontFamily, FontFamily, "fontFamily")                                   \
  X(String, attributionFontFamily, AttributionFontFamily, "fontFamilyAttribution")  \
  X(Double, annotationFontSize, AnnotationFontSize, "fontSizeAnnotation")           \
  X(Double, attributionFontSize, AttributionFontSize, "fontSizeAttribution")        \
  X(Double, descriptionFontSize, DescriptionFontSize, "fontSizeDescription")        \
  X(Double, domainLinkFontSize, DomainLinkFontSize, "fontSizeDomainLink")           \
  X(Double, titleFontSize, TitleFontSize, "fontSizeTitle")                          \
  X(String, adBorderColor, AdBorderColor, "colorAdBorder")                          \
  X(String, adSeparatorColor, AdSeparatorColor, "colorAdSeparator")                 \
  X(String, annotationTextColor, AnnotationTextColor, "colorAnnotation")            \
  X(String, attributionTextColor, AttributionTextColor, "colorAttribution")         \
  X(String, backgroundColor, BackgroundColor, "colorBackground")                    \
  X(String, borderColor, BorderColor, "colorBorder")                                \
  X(String, domainLinkColor, DomainLinkColor, "colorDomainLink")                    \
  X(String, textColor, TextColor, "colorText")                                      \
  X(String, titleLinkColor, TitleLinkColor, "colorTitleLink")                       \
  X(String, adBorderCSSSelections, AdBorderCSSSelections, "adBorderSelections")     \
  X(Double, adjustableLineHeight, AdjustableLineHeight, "adjustableLineHeight")     \
  X(Double, attributionBottomSpacing, AttributionBottomSpacing, "attributionSpacingBelow") \
  X(String, borderCSSSelections, BorderCSSSelections, "borderSelections")           \
  X(Flag, titleUnderlineHidden, TitleUnderlineHidden, "noTitleUnderline")           \
  X(Flag, boldTitleEnabled, BoldTitleEnabled, "titleBold")                          \
  X(Double, verticalSpacing, VerticalSpacing, "verticalSpacing")                    \
  X(Flag, detailedAttributionExtensionEnabled, DetailedAttributionExtensionEnabled, "detailedAttribution") \
  X(Flag, longerHeadlinesExtensionEnabled, LongerHeadlinesExtensionEnabled, "longerHeadlines") \
  X(Style, styleID, StyleID, "styleId")

namespace tvx::search {
using StringOption = std::optional<std::string>;
using IntegerOption = long;
using DoubleOption = double;
using OnOffOption = bool;
using FlagOption = bool;
using StyleOption = std::optional<std::string>;
}  // namespace tvx::search

class TVX_EXPORT TVXDynamicHeightSearchRequest : public TVXRequest {
 public:
  static std::shared_ptr<TVXDynamicHeightSearchRequest> request() { return std::make_shared<TVXDynamicHeightSearchRequest>(); }
  TVXDynamicHeightSearchRequest() = default;

  // Parameter name -> string or number.
  const tvx::Dictionary& requestParameters() const { return requestParameters_; }

#define TVX_SEARCH_OPTION_ACCESSORS(kind, getter, Setter, name)          \
  const tvx::search::kind##Option& getter() const { return getter##_; } \
  void set##Setter(tvx::search::kind##Option value);
  TVX_SEARCH_REQUEST_OPTIONS(TVX_SEARCH_OPTION_ACCESSORS)
#undef TVX_SEARCH_OPTION_ACCESSORS

  // Any parameter; "customDomain" names the page's host instead of going into the fragment.
  void setAdvancedOptionValueForKey(const tvx::Value& value, const std::string& key);
  // Stores a string or number; anything else (null included) posts "Parameter value is
  // invalid: %@." and leaves the parameter as it was.
  void parameterHelperSetValueForKey(const tvx::Value& value, const std::string& key);

  // A request of this class with every option and the parameters; the base fields too.
  std::shared_ptr<TVXRequest> copy() const override;

  // The page's URL fragment: "name=value" entries sorted by name, joined with "&".
  std::string dynamicHeightAdURLFragmentsWithAdUnitID(const std::optional<std::string>& adUnitID) const;
  // "https://<host>/vrq/ads/i/webview.html#<fragment>"; nullopt when that does not parse.
  std::optional<tvx::URL> JLXDynamicHeightSearchRequestURLWithAdUnitID(const std::optional<std::string>& adUnitID) const;
  // The host of the page: an acceptable "customDomain", else the built-in search-ads host (an
  // unacceptable one also posts an error event).
  std::string searchPageHost() const;

 protected:
  std::shared_ptr<TVXRequest> makeEmpty() const override { return std::make_shared<TVXDynamicHeightSearchRequest>(); }

 private:
  tvx::Dictionary requestParameters_;
#define TVX_SEARCH_OPTION_FIELD(kind, getter, Setter, name) tvx::search::kind##Option getter##_{};
  TVX_SEARCH_REQUEST_OPTIONS(TVX_SEARCH_OPTION_FIELD)
#undef TVX_SEARCH_OPTION_FIELD
};
