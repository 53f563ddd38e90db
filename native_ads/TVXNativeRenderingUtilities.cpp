/*
 * Fills the text assets of a single native ad, starts a video in a loaded page, and turns text
 * from the server or page into a usable base URL or size. Input that doesn't fit is not passed on:
 * an asset keeps its previous state, a video configuration gives an error, a base URL becomes
 * "about:blank" and a size becomes zero.
 */
#include "native_ads/TVXNativeRenderingUtilities.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXSettingsSeam.h"
#include "native_ads/TVXNativeAdKeys.h"
#include "platform/foundation/URL.h"
#include "web/TVXJSContext.h"
#include "web/TVXWebAdView.h"

namespace {

std::optional<std::string> stringForKey(const tvx::Value& dictionary, std::string_view key) {
  tvx::Value value = TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::String);
  if (value.isNull()) return std::nullopt;
  return value.stringValue();
}

}  // namespace

void TVXConfigureSharedSingleNativeAssets(TVXNativeAdAssetDictionary& assets, const tvx::Value& adConfiguration) {
  for (const char* key : {TVXInternalNativeAdAssetKeyHeadline, TVXInternalNativeAdAssetKeyCallToAction, TVXInternalNativeAdAssetKeyBody,
                          TVXInternalNativeAdAssetKeyStore, TVXInternalNativeAdAssetKeyPrice, TVXInternalNativeAdAssetKeyAdvertiser}) {
    // Written only when a string was found, so a "body" of 7 leaves a text already stored under
    // that key.
    if (auto value = stringForKey(adConfiguration, key)) assets[key] = std::move(*value);
  }
  tvx::Value rating = TVXObjectForKeyIfIsKindOfClass(adConfiguration, "rating", TVXClass::Number);
  if (auto decimal = tvx::DecimalNumber::fromValue(rating)) assets[TVXInternalNativeAdAssetKeyStarRating] = *decimal;

  auto headline = assets.find(TVXInternalNativeAdAssetKeyHeadline);
  // The dictionary comes from the caller and may already hold a headline of another kind; get_if
  // then gives null and the label is skipped.
  const std::string* text = headline == assets.end() ? nullptr : std::get_if<std::string>(&headline->second);
  if (text && TVXBoolForKey(adConfiguration, "render_test_label") && tvx::setting(tvx::settings::NativeTestAdLabelEnabled)) {
    std::string label = stringForKey(adConfiguration, "test_label_text").value_or("Test mode");
    headline->second = label + ": " + *text;
  }
}

tvx::ErrorRef TVXRenderVideoDictionary(const std::shared_ptr<TVXWebAdView>& webAdView, const tvx::Value& videoConfiguration) {
  if (videoConfiguration.isNull()) return TVXErrorWithInternalCodeAndDescription(22, "Video configuration must not be nil.");
  tvx::ErrorRef error;
  std::optional<std::string> json = TVXJSONScriptLiteral(videoConfiguration, &error);
  if (!json) return error ? error : TVXErrorWithInternalCodeAndDescription(22, "Invalid JSON.");
  // Without a view or controller nothing is evaluated and the result is still null, so null says
  // only that the configuration could be serialised.
  if (webAdView && webAdView->webViewController()) {
    webAdView->webViewController()->asyncEvaluateJavaScriptFromString("tavrix.zeph.nativeAds.renderVideo(" + *json + ");");
  }
  return nullptr;
}

std::string TVXNativeHTMLBaseURLString(const std::optional<std::string>& baseURL) {
  constexpr const char* kBlank = "about:blank";
  if (!baseURL || *baseURL == kBlank) return kBlank;
  auto url = tvx::URL::parse(*baseURL);
  if (!url || !url->host() || url->host()->empty()) return kBlank;
  std::string scheme = url->scheme();
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https" ? *baseURL : kBlank;
}

tvx::Size tvx::sizeFromBracedString(std::string_view text) {
  size_t at = 0;
  auto skipSpaces = [&] {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) at++;
  };
  auto expect = [&](char c) {
    skipSpaces();
    if (at >= text.size() || text[at] != c) return false;
    at++;
    return true;
  };
  auto number = [&](double& out) {
    skipSpaces();
    if (at < text.size() && text[at] == '+') return false;
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), out);
    // from_chars also accepts "nan" and "inf", so finiteness is checked separately.
    if (ec != std::errc() || !std::isfinite(out)) return false;
    at = static_cast<size_t>(end - text.data());
    return true;
  };
  double width = 0, height = 0;
  if (!expect('{') || !number(width) || !expect(',') || !number(height) || !expect('}')) return {};
  skipSpaces();
  // Rejects trailing text, such as the x in "{1, 2} x".
  if (at != text.size()) return {};
  return tvx::Size{width, height};
}
