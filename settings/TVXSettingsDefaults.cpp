#include "settings/TVXSettingsDefaults.h"

#include <zlib.h>

#include <array>
#include <vector>

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "foundation/TVXInflation.h"
#include "foundation/TVXJSON.h"
#include "settings/TVXSettingsCompression.h"

namespace {

// The built-in scripts. Each is kept raw-deflate compressed and inflated whenever the defaults
// are built.
constexpr char kViewportScriptTemplate[] = R"~((function() {
  var content = '@CONTENT@';
  var meta = document.querySelector('meta[name=viewport]');
  if (meta) {
    meta.setAttribute('content', content);
    return;
  }
  meta = document.createElement('meta');
  meta.setAttribute('name', 'viewport');
  meta.setAttribute('content', content);
  var head = document.getElementsByTagName('head')[0];
  if (!head) {
    head = document.createElement('head');
    (document.documentElement || document).appendChild(head);
  }
  head.appendChild(meta);
})();)~";

constexpr char kDynamicContentSizeScriptTemplate[] = R"~((function() {
  if (document.getElementById('TVXReflowMessenger')) return;
  var lastHeight = 0;
  function positionOf(element) { return window.getComputedStyle(element).position; }
  function measure() {
    var body = document.body;
    if (!body) return 0;
    var gap = document.documentElement.getBoundingClientRect().bottom - body.getBoundingClientRect().bottom;
    var height = 0, found = false, queue = [];
    for (var c = body.firstElementChild; c; c = c.nextElementSibling) queue.push({element: c, relative: null});
    while (queue.length) {
      var item = queue.shift(), element = item.element, position = positionOf(element);
      if (position === 'fixed' || position === 'absolute') continue;
      var relative = position === 'relative' ? element : item.relative;
      var bottom = element.getBoundingClientRect().bottom;
      if (relative) {
        bottom = Math.max(bottom - (parseFloat(window.getComputedStyle(relative).top) || 0) + gap, bottom);
      } else {
        bottom = bottom + gap;
      }
      if (!found || bottom > height) { height = bottom; found = true; }
      for (var d = element.firstElementChild; d; d = d.nextElementSibling) queue.push({element: d, relative: relative});
    }
    return found ? height : 0;
  }
  window.ZEPH_GetContentHeight = function() { lastHeight = measure(); return lastHeight; };
  var messenger = document.createElement('iframe');
  messenger.id = 'TVXReflowMessenger';
  messenger.style.display = 'none';
  document.body.appendChild(messenger);
  function check() {
    var height = measure();
    if (height !== lastHeight) {
      lastHeight = height;
      messenger.src = '@MESSAGE_URL@' + height;
    }
  }
  var events = ['load', 'webkitTransitionEnd', 'webkitAnimationEnd'];
  function listen(node) {
    if (!node || !node.addEventListener) return;
    for (var i = 0; i < events.length; i++) node.addEventListener(events[i], check, false);
  }
  var present = document.getElementsByTagName('*');
  for (var i = 0; i < present.length; i++) listen(present[i]);
  new MutationObserver(check).observe(document.body, {attributes: true, characterData: true, subtree: true});
  new MutationObserver(function(mutations) {
    for (var i = 0; i < mutations.length; i++) {
      var added = mutations[i].addedNodes;
      for (var j = 0; j < added.length; j++) listen(added[j]);
    }
    check();
  }).observe(document.documentElement, {childList: true, subtree: true});
})();)~";

constexpr char kOverrideWebViewPermissionAPIScript[] = R"~((function() {
  var ignore = function() {};
  window.alert = ignore;
  window.prompt = ignore;
  window.confirm = ignore;
  if (navigator.geolocation) {
    navigator.geolocation.getCurrentPosition = ignore;
    navigator.geolocation.watchPosition = ignore;
    navigator.geolocation.clearWatch = ignore;
  }
  if (navigator.mediaDevices) {
    navigator.mediaDevices.getUserMedia = ignore;
    navigator.mediaDevices.getDisplayMedia = ignore;
  }
})();)~";

constexpr char kWebViewResizeScript[] = R"~((function() {
  function watch(type, prefix) {
    function stop() {
      if (window[prefix + 'Poll']) {
        clearInterval(window[prefix + 'Poll']);
        window[prefix + 'Poll'] = null;
      }
    }
    window.addEventListener(type, function() {
      window[prefix + 'Width'] = window.innerWidth;
      window[prefix + 'Height'] = window.innerHeight;
      stop();
      window[prefix + 'Ticks'] = 0;
      window[prefix + 'Poll'] = setInterval(function() {
        window[prefix + 'Ticks']++;
        if (window[prefix + 'Ticks'] > 10) stop();
        if (window.innerWidth !== window[prefix + 'Width'] || window.innerHeight !== window[prefix + 'Height']) {
          stop();
          window.dispatchEvent(new Event(type));
        }
      }, 50);
    });
  }
  watch('resize', 'TVXResize');
  watch('orientationchange', 'TVXOrientation');
  window.TVXInitialWidth = window.innerWidth;
  window.TVXInitialHeight = window.innerHeight;
  setTimeout(function() {
    if (window.innerWidth !== window.TVXInitialWidth || window.innerHeight !== window.TVXInitialHeight) {
      window.dispatchEvent(new Event('resize'));
    }
  }, 50);
})();)~";

// The MRAID URL arrives as a string literal (TVXScriptByReplacingStringPlaceholder).
constexpr char kMRAIDRedirectScript[] = R"~((function() {
  var url = "@MRAID_URL@";
  var done = false, observer = null, observedPasses = 0;
  function redirect(script, elementMode) {
    if (!elementMode) {
      script.src = url;
      return;
    }
    var replacement = document.createElement('script');
    replacement.type = 'text/javascript';
    replacement.src = url;
    replacement.onload = script.onload;
    replacement.onerror = script.onerror;
    script.onload = null;
    script.onerror = null;
    if (script.parentNode) {
      script.parentNode.insertBefore(replacement, script);
      script.parentNode.removeChild(script);
    }
  }
  function pass(elementMode) {
    if (done) return;
    var scripts = Array.prototype.slice.call(document.getElementsByTagName('script'));
    for (var i = 0; i < scripts.length; i++) {
      var source = scripts[i].getAttribute('src') || '';
      if (source === url || scripts[i].src === url) {
        done = true;
      } else if (/\/mraid\.js$/.test(source)) {
        redirect(scripts[i], elementMode);
        done = true;
      }
    }
    if (done && observer) {
      observer.disconnect();
      observer = null;
    }
  }
  pass(false);
  if (done) return;
  observer = new MutationObserver(function() { pass(observedPasses++ > 0); });
  observer.observe(document, {attributes: true, childList: true, subtree: true});
})();)~";

constexpr char kAppLevelSignalsScript[] = R"~((function() {
  'use strict';
  if (window.qrxSdk === null || window.qrxSdk === undefined) window.qrxSdk = {};
  window.qrxSdk.as = JSON.parse(atob("@PAW_APP_LEVEL_SIGNALS_BASE_64@"));
})();)~";

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

enum Script {
  kViewportScript,
  kDynamicContentSizeScript,
  kPermissionAPIScript,
  kResizeScript,
  kMRAIDRedirectScriptIndex,
  kZoomableViewportScript,
  kAppLevelSignalsScriptIndex,
  kScriptCount,
};

std::string scriptText(int index) {
  switch (index) {
    case kViewportScript:
      return replaceAll(kViewportScriptTemplate, "@CONTENT@",
                        "width=device-width,initial-scale=1,minimum-scale=1,maximum-scale=1,user-scalable=no,viewport-fit=cover");
    case kZoomableViewportScript:
      return replaceAll(kViewportScriptTemplate, "@CONTENT@",
                        "width=device-width,initial-scale=1.0,minimum-scale=0.25,maximum-scale=5.0,user-scalable=yes");
    case kDynamicContentSizeScript:
      return replaceAll(kDynamicContentSizeScriptTemplate, "@MESSAGE_URL@", tvx::kSettingsContentSizeMessageURLPrefix);
    case kPermissionAPIScript: return kOverrideWebViewPermissionAPIScript;
    case kResizeScript: return kWebViewResizeScript;
    case kMRAIDRedirectScriptIndex: return kMRAIDRedirectScript;
    case kAppLevelSignalsScriptIndex: return kAppLevelSignalsScript;
  }
  return {};
}

std::vector<uint8_t> deflateRaw(const std::string& text) {
  z_stream stream{};
  std::vector<uint8_t> out;
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return out;
  out.resize(deflateBound(&stream, text.size()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&stream, Z_FINISH);
  out.resize(status == Z_STREAM_END ? stream.total_out : 0);
  deflateEnd(&stream);
  return out;
}

// The compressed scripts, made once per process.
const std::array<std::vector<uint8_t>, kScriptCount>& compressedScripts() {
  static const auto* scripts = [] {
    auto* all = new std::array<std::vector<uint8_t>, kScriptCount>();
    for (int i = 0; i < kScriptCount; ++i) (*all)[i] = deflateRaw(scriptText(i));
    return all;
  }();
  return *scripts;
}

std::string script(int index) {
  const auto& bytes = compressedScripts()[index];
  auto data = TVXInflatedDataFromBytes(bytes.data(), bytes.size());
  return data ? data->toString() : std::string();
}

std::string jsonText(const tvx::Value& value) { return TVXJSONSerialize(value).value_or(std::string()); }

// JSON defaults are written as literals and serialised again when the defaults are built.
std::string json(std::string_view literal) { return jsonText(tvx::parseJSON(literal).value_or(tvx::Value())); }

std::string url(std::string_view host, std::string_view pathAndQuery) {
  return "https://" + std::string(host) + std::string(pathAndQuery);
}

}  // namespace

namespace tvx {

std::vector<std::pair<std::string, std::vector<uint8_t>>> settingsCompressedScripts() {
  static constexpr const char* keys[kScriptCount] = {
      TVXSettingsKeyWebViewViewportScript, TVXSettingsKeyDynamicContentSizeScript,
      TVXSettingsKeyOverrideWebViewPermissionAPIScript, TVXSettingsKeyWebViewResizeScript,
      TVXSettingsKeyMRAIDRedirectScript, TVXSettingsKeyWebViewZoomableViewportScript,
      TVXSettingsKeyPAWAppLevelSignalsScript};
  std::vector<std::pair<std::string, std::vector<uint8_t>>> all;
  for (int i = 0; i < kScriptCount; ++i) all.emplace_back(keys[i], compressedScripts()[i]);
  return all;
}

}  // namespace tvx

tvx::Dictionary TVXSettingsDefaults() {
  using tvx::kSettingsAdServerHost;
  const std::string sdkCoreURL =
      url(kSettingsAdServerHost, "/mads/static/sdk/native/sdk-core-v40.html?sdk=") + TVXSDKVersionString;
  tvx::Dictionary d;
  // Ad unit ID formats and content rating
  d.emplace(TVXSettingsKeyMorvikAdUnitIDRegexPattern, std::string(R"~(^(vt-app-pid-[a-zA-Z0-9\-]+)/([a-zA-Z0-9_\-]+)(/.*)?$)~"));
  d.emplace(TVXSettingsKeyVarnelAdUnitIDRegexPattern, std::string(R"~(^\/[0-9]*\/.*|^\/[0-9]*,[0-9]*\/.*)~"));
  d.emplace(TVXSettingsKeyMaxAdContentRating, std::string(""));

  // Presentation of full-screen ads
  d.emplace(TVXSettingsKeyDeeplinkPlusEnabled, true);
  d.emplace(TVXSettingsKeyForceLoadInWebViewDelay, 0.15);
  d.emplace(TVXSettingsKeySuppressIncrementalRendering, true);
  d.emplace(TVXSettingsKeyExperimentIDs, std::string("[]"));
  d.emplace(TVXSettingsKeyEnableInterstitialImpressionOnPresent, false);
  d.emplace(TVXSettingsKeyEnableAdPresentationErrors, true);
  d.emplace(TVXSettingsKeyBlockStackedInterstitialAndRewardedAds, false);
  d.emplace(TVXSettingsKeyBlockStackedAppOpenAds, false);
  d.emplace(TVXSettingsKeyAllowStackedPresentationOnTopOfExpandedBannerAds, false);
  d.emplace(TVXSettingsKeyNilOutRewardedObserverWhileAdDismissed, true);
  d.emplace(TVXSettingsKeyNilOutFullscreenViewControllerWhileAdDismissed, true);
  d.emplace(TVXSettingsKeyShouldCheckApplicationOrientationAtPresentation, true);
  d.emplace(TVXSettingsKeyShouldDisableAutorotateWhenOrientationNotSupported, false);
  d.emplace(TVXSettingsKeyShouldForceOrientationWhenMultipleScenesUnsupported, false);

  // Script capabilities, mediated banner fill, clicks, dismissal, overlays and presentation styles
  d.emplace(TVXSettingsKeySDKCoreCapabilities, std::string("omidEnabled"));
  d.emplace(TVXSettingsKeyMediatedBannerWidthMinimumFillRatio, 0.5);
  d.emplace(TVXSettingsKeyMediatedBannerHeightMinimumFillRatio, 0.7);
  d.emplace(TVXSettingsKeyEnableSearchBannerExperimentIDs, true);
  d.emplace(TVXSettingsKeyBlockClickFromMRAIDResize, true);
  d.emplace(TVXSettingsKeyShouldDismissPresentersAfterClickEvent, false);
  d.emplace(TVXSettingsKeyBlockDismissalWhileIsBeingDismissed, true);
  d.emplace(TVXSettingsKeySKOverlayWindowName, std::string(""));
  d.emplace(TVXSettingsKeySKOverlayTouchToBackgroundMaxTimeInterval, 0);
  d.emplace(TVXSettingsKeySKOverlayTouchToDismissMinTimeInterval, 0);
  d.emplace(TVXSettingsKeyBrowserPresentationStyle, 0);
  d.emplace(TVXSettingsKeyAdViewControllerPresentationStyle, 0);
  d.emplace(TVXSettingsKeyDebugOptionsPresentationStyle, 0);

  // Web-view configurations
  d.emplace(TVXSettingsKeySearchAdsWebViewConfiguration, json(R"~({"enable_vmsg_script_handler":1})~"));
  d.emplace(TVXSettingsKeySDKCoreWebViewConfiguration, json(R"~({"enable_vmsg_script_handler":1})~"));
  d.emplace(TVXSettingsKeyBannerWebViewConfiguration, json(R"~({"enable_vmsg_script_handler":1})~"));
  d.emplace(TVXSettingsKeyInterstitialWebViewConfiguration, json(R"~({"enable_vmsg_script_handler":1})~"));
  d.emplace(TVXSettingsKeyNativePreprocessorWebViewConfiguration, json(R"~({"enable_vmsg_script_handler":1})~"));
  d.emplace(TVXSettingsKeyNativeOverlayWebViewConfiguration, json(R"~({"enable_vmsg_script_handler":1})~"));
  d.emplace(TVXSettingsKeyNativeMediaWebViewConfiguration, json(R"~({"enable_vmsg_script_handler":1})~"));
  d.emplace(TVXSettingsKeyBrowserWebViewConfiguration, json(R"~({"media_types_action":-1,"data_detector_types":-1})~"));
  d.emplace(TVXSettingsKeyAdInspectorWebViewConfiguration, json("{}"));
  d.emplace(TVXSettingsKeyExpandedWebViewConfiguration, json("{}"));
  d.emplace(TVXSettingsKeyOMIDWebViewConfiguration, json("{}"));
  d.emplace(TVXSettingsKeyWebAdViewMaxQueuedScripts, 20);

  // Web-view hosting and the in-app browser
  d.emplace(TVXSettingsKeyHiddenPlaceholderWindowEnabled, true);
  d.emplace(TVXSettingsKeyAdViewPlaceholderViewEnabled, true);
  d.emplace(TVXSettingsKeyUseSceneBasedMainWindow, false);
  d.emplace(TVXSettingsKeyRespectWebViewURLCancelledErrors, false);
  d.emplace(TVXSettingsKeyAdKeyParentViewCount, 20);
  d.emplace(TVXSettingsKeyBrowserProgressBarHeight, 2.5);
  d.emplace(TVXSettingsKeyBrowserDoneButtonTitle, std::string("Done"));
  d.emplace(TVXSettingsKeyBrowserHeaderViewProgressViewAccessibilityLabel, std::string("Progress Bar"));
  d.emplace(TVXSettingsKeyBrowserHeaderViewDoneButtonAccessibilityLabel, std::string("Done"));
  d.emplace(TVXSettingsKeyBrowserHeaderViewRefreshButtonAccessibilityLabel, std::string("Refresh"));
  d.emplace(TVXSettingsKeyBrowserHeaderViewStopButtonAccessibilityLabel, std::string("Stop Loading"));
  d.emplace(TVXSettingsKeyBrowserToolbarIconWidth, 22);
  d.emplace(TVXSettingsKeyBrowserFooterViewBackButtonAccessibilityLabel, std::string("Back"));
  d.emplace(TVXSettingsKeyBrowserFooterViewForwardButtonAccessibilityLabel, std::string("Forward"));
  d.emplace(TVXSettingsKeyBrowserFooterViewShareButtonAccessibilityLabel, std::string("Share"));
  d.emplace(TVXSettingsKeyWebViewZoomableViewportScript, script(kZoomableViewportScript));
  d.emplace(TVXSettingsKeyWebViewInspectable, false);

  // Debug gestures
  d.emplace(TVXSettingsKeyMinimumDebugGesturePressDuration, 2);
  d.emplace(TVXSettingsKeyMaximumDebugGesturAxisThreshold, 5);
  d.emplace(TVXSettingsKeyMaximumDebugGesturePressInterval, 1);
  d.emplace(TVXSettingsKeyEnableAdInspectorControlsOnDebugMenu, true);

  // Signals, identifiers, privacy and request statistics
  d.emplace(TVXSettingsKeyIncludeIDFAAndLATInGestureSignals, false);
  d.emplace(TVXSettingsKeyEnableIDFAAndLATSignals, true);
  d.emplace(TVXSettingsKeyDisableIDFAWhenUnconsented, true);
  d.emplace(TVXSettingsKeyEnableIDFV, true);
  d.emplace(TVXSettingsKeyEnablePerAppIdentifier, true);
  d.emplace(TVXSettingsKeyEnablePerAppIdentifierV2, true);
  d.emplace(TVXSettingsKeyPerAppIdentifierTTL, 2505600);
  d.emplace(TVXSettingsKeyPerAppIdentifierV2TTL, 33696000);
  d.emplace(TVXSettingsKeyAdDomainSuffixes, json(R"~([".tavrix-ads.example",".tavrix-adservices.example",".tavrix-syndication.example",".tavrix.example"])~"));
  d.emplace(TVXSettingsKeyQualitySessionTimeoutInSeconds, 300);
  d.emplace(TVXSettingsKeyQualitySessionPersistsAcrossAppSessions, false);
  d.emplace(TVXSettingsKeyStoreKitCanMakePurchasesEnabled, false);
  d.emplace(TVXSettingsKeyMemoryUtilizationRefreshInterval, 1);
  d.emplace(TVXSettingsKeyStorageCapacitySignalsEnabled, false);
  d.emplace(TVXSettingsKeyViewSignalsEnabled, true);
  d.emplace(TVXSettingsKeyNativeViewSignalsEnabled, true);
  d.emplace(TVXSettingsKeyGestureSignalsViewAPIsEnabled, true);
  d.emplace(TVXSettingsKeyIncludeLocalizedPlistInSignals, true);
  d.emplace(TVXSettingsKeyAppendSpamSignalWithoutAi, true);
  d.emplace(TVXSettingsKeyAppendSpamSignalsToBrowserClicks, true);
  d.emplace(TVXSettingsKeyAppendSpamSignalsToSVCClicks, true);
  d.emplace(TVXSettingsKeyCorvaneFlags, json(R"~({"key_1":false})~"));
  d.emplace(TVXSettingsKeyMaxCachedAdUnitStatistics, 300);
  d.emplace(TVXSettingsKeyMaxCachedClickStatistics, 10);
  d.emplace(TVXSettingsKeyEnableBatterySignals, false);
  d.emplace(TVXSettingsKeyEnableBatteryMonitoring, true);
  d.emplace(TVXSettingsKeyEnableAppDistributorSignals, true);
  d.emplace(TVXSettingsKeyEnableDiskSpaceSignals, false);

  // Debug device linking and debug signals
  d.emplace(TVXSettingsKeyValidateLinkedDeviceOnSDKInit, true);
  d.emplace(TVXSettingsKeyEnableInAppPreview, true);
  d.emplace(TVXSettingsKeyEnableDebugSignal, true);
  d.emplace(TVXSettingsKeyInAppPreviewStatusURLString, url(tvx::kSettingsWebHost, "/qsl/inAppPreview"));
  d.emplace(TVXSettingsKeyDebugDeviceLinkingURLString, url(tvx::kSettingsWebHost, "/qsl/linkDevice"));
  d.emplace(TVXSettingsKeyDebugSignalStatusURLString, url(tvx::kSettingsWebHost, "/qsl/debugSignals"));
  d.emplace(TVXSettingsKeyDebugSignalDataURLString, url(tvx::kSettingsWebHost, "/qsl/sendDebugData"));

  // Logging
  d.emplace(TVXSettingsKeySDKAllowsVerboseLogging, true);
  d.emplace(TVXSettingsKeyPublisherEnabledVerboseLogging, false);
  d.emplace(TVXSettingsKeyConsoleEventLoggingEnabled, false);
  d.emplace(TVXSettingsKeyVerboseLoggingMaxLineLength, 985);
  d.emplace(TVXSettingsKeyVerboseLoggingInitialMessage, std::string("QRX Debug BEGIN"));
  d.emplace(TVXSettingsKeyVerboseLoggingPrefix, std::string("QRX Debug CONTENT: "));
  d.emplace(TVXSettingsKeyVerboseLoggingFinalMessage, std::string("QRX Debug FINISH"));
  d.emplace(TVXSettingsKeyVerboseLoggingExcludedHeaders, std::string("cookie:set-cookie"));
  d.emplace(TVXSettingsKeySafeBrowsingReportMaxResourceBodySize, std::string("1048576"));
  d.emplace(TVXSettingsKeyDroppedFrameInterval, std::string("1"));

  // Script time-outs, web-view scripts, user agent and networking
  d.emplace(TVXSettingsKeyJavaScriptTimeoutInterval, 10);
  d.emplace(TVXSettingsKeyWebViewViewportScript, script(kViewportScript));
  d.emplace(TVXSettingsKeyMRAIDRedirectScript, script(kMRAIDRedirectScriptIndex));
  d.emplace(TVXSettingsKeyMRAIDRedirectScriptMainFrameOnly, false);
  d.emplace(TVXSettingsKeyDisableWKWebViewTouchCalloutScript, std::string("document.body.style.webkitTouchCallout='none';"));
  d.emplace(TVXSettingsKeyEnableWKWebViewIFrameDidFinishLoad, false);
  d.emplace(TVXSettingsKeyPreferredWKContentMode, 0);
  d.emplace(TVXSettingsKeyWebViewResizeScript, script(kResizeScript));
  d.emplace(TVXSettingsKeyCustomUserAgent, std::string(""));
  d.emplace(TVXSettingsKeyEnableRadioAccessSignals, true);
  d.emplace(TVXSettingsKeyEnableServiceRadioAccessSignals, false);
  d.emplace(TVXSettingsKeyEnableNetworkPathMonitor, true);
  d.emplace(TVXSettingsKeyURLSessionUserAgent, std::string(""));
  d.emplace(TVXSettingsKeyEnableNSURLComponentsQueryParsing, true);
  d.emplace(TVXSettingsKeyEnableWebViewResizeNotificationScript, true);
  d.emplace(TVXSettingsKeySDKCoreLoadTimeoutInterval, 30);
  d.emplace(TVXSettingsKeyActiveViewUntrackTimeoutInterval, 30);
  d.emplace(TVXSettingsKeySDKCoreFetchAppSettingsTimeoutInterval, 120);

  // SDK core page and MRAID scripts
  d.emplace(TVXSettingsKeySDKCoreHTMLURLString, sdkCoreURL);
  d.emplace(TVXSettingsKeySecondarySDKCoreHTMLURLString, url(tvx::kSettingsRegionalAdServerHost, "/mads/static/mad/sdk/native/sdk-core-loader-inline.html?rcd=1"));
  d.emplace(TVXSettingsKeyEnableSDKCoreSSLVerification, true);
  d.emplace(TVXSettingsKeySDKCoreUseURLSession, false);
  d.emplace(TVXSettingsKeySDKCoreTimestampMaxAge, 172800);
  d.emplace(TVXSettingsKeyActiveViewHTMLURLString, sdkCoreURL);
  d.emplace(TVXSettingsKeySDKCoreRefreshInterval, 3600);
  d.emplace(TVXSettingsKeyMinimumSDKCoreRetryInterval, 600);
  d.emplace(TVXSettingsKeyTimeoutsBeforeSDKCoreRefresh, 0);
  d.emplace(TVXSettingsKeySDKCoreLoadIgnoreCache, true);
  d.emplace(TVXSettingsKeyEarlyActivitiesAlwaysLoadSDKCore, true);
  d.emplace(TVXSettingsKeySDKCoreExtraQueryParameters, json("{}"));
  d.emplace(TVXSettingsKeyBannerMRAIDURLString, url(tvx::kSettingsAdServerHost, "/mads/static/mad/sdk/native/production/mraid/v3/mraid_app_banner.js"));
  d.emplace(TVXSettingsKeyExpandedBannerMRAIDURLString, url(tvx::kSettingsAdServerHost, "/mads/static/mad/sdk/native/production/mraid/v3/mraid_app_expanded_banner.js"));

  // MRAID, URL opening and page content
  d.emplace(TVXSettingsKeyMRAIDVersion, std::string("3.0"));
  d.emplace(TVXSettingsKeyMRAIDResizeOverlayAnimationDuration, 0);
  d.emplace(TVXSettingsKeyMRAIDResizeOrientationChangeAnimationDuration, 0.3);
  d.emplace(TVXSettingsKeyMRAIDPositionUpdateInterval, 0.4);
  d.emplace(TVXSettingsKeyApplicationSupportsSplitScreen, false);
  d.emplace(TVXSettingsKeyShowLandingPageInSafariViewController, false);
  d.emplace(TVXSettingsKeyBlockConcurrentOpenActions, true);
  d.emplace(TVXSettingsKeyBadAdReportingURLString, url(tvx::kSettingsBadAdReportingHost, "/s/reportAd"));
  d.emplace(TVXSettingsKeySafariViewControllerSupportedSchemes, json(R"~(["http","https"])~"));
  d.emplace(TVXSettingsKeyHandleInAppBrowserClicks, true);
  d.emplace(TVXSettingsKeyAllowlistedURLSchemes, json(R"~(["deeplink+","sms","mailto","passback"])~"));
  d.emplace(TVXSettingsKeyDelayPageCloseTimeout, 10);
  d.emplace(TVXSettingsKeyPresentationShouldFailAfterMRAIDUnloadEnabled, true);
  d.emplace(TVXSettingsKeyDynamicContentSizeScript, script(kDynamicContentSizeScript));
  d.emplace(TVXSettingsKeyEnableDynamicFluidContentSize, true);
  d.emplace(TVXSettingsKeyOverrideWebViewPermissionAPIScript, script(kPermissionAPIScript));

  // Banner refresh
  d.emplace(TVXSettingsKeyDefaultRefreshInterval, 60);

  // Crash reporting and crash-loop reset
  d.emplace(TVXSettingsKeyCrashReportGen204Identifier, std::string("pelk-apps-report-exception"));
  d.emplace(TVXSettingsKeyCrashReportURLBase, url(tvx::kSettingsPingHost, "/pagead/gen_204"));
  d.emplace(TVXSettingsKeyCrashReportMaximumCallStackLength, 600);
  d.emplace(TVXSettingsKeyCrashReportSDKRelatedSymbolPatterns, std::string("TVX,TVP,vxl_,CNS"));
  d.emplace(TVXSettingsKeyCrashReportOnlySDKRelatedIssues, false);
  d.emplace(TVXSettingsKeyCrashReportReportingEnabled, false);
  d.emplace(TVXSettingsKeyCrashReportHandlingEnabled, true);
  d.emplace(TVXSettingsKeyCrashReportShouldInitializeHandlers, true);
  d.emplace(TVXSettingsKeyCrashReportEnableActivePRXQueryIDs, true);
  d.emplace(TVXSettingsKeyCrashReportShouldSendSymbols, true);
  d.emplace(TVXSettingsKeyCrashesWithoutFlagsBeforeReset, 0);
  d.emplace(TVXSettingsKeyAppSessionsWithoutFlagsBeforeReset, 0);
  d.emplace(TVXSettingsKeyAppSessionsWithUnfinishedAppLifeCycleBeforeReset, 0);

  // Purchases, audio and video playback
  d.emplace(TVXSettingsKeyUseFallbackURLIfInAppStoreWasDismissed, false);
  d.emplace(TVXSettingsKeyPublisherUnmutedVideoAudioCategoryControlEnabled, true);
  d.emplace(TVXSettingsKeyUpdateAudioSessionControlEnabled, true);
  d.emplace(TVXSettingsKeyAudioSessionDeactivationEnabled, false);
  d.emplace(TVXSettingsKeyAudioSignalsCacheDuration, 0);
  d.emplace(TVXSettingsKeyVideoPeriodicIntervalNumerator, 1);
  d.emplace(TVXSettingsKeyVideoPeriodicIntervalDenominator, 4);

  // Adapter start-up and the analytics bridge
  d.emplace(TVXSettingsKeyAdapterInitializerShouldSetUpAdapters, true);
  d.emplace(TVXSettingsKeyAdapterInitializationTimeout, 30);
  d.emplace(TVXSettingsKeyAdapterInitializationConfigurationTimeout, 10);
  d.emplace(TVXSettingsKeyAdapterInitializationShouldCollectMetrics, false);
  d.emplace(TVXSettingsKeyAdapterInitializationMetricsInterval, 30);
  d.emplace(TVXSettingsKeySAIEnabled, true);
  d.emplace(TVXSettingsKeySAIFullScreenAdNameEnabled, true);
  d.emplace(TVXSettingsKeySAIAdRewardEventEnabled, true);
  d.emplace(TVXSettingsKeySAIUseAllNimbraParams, false);

  // Privacy configuration and cookies
  d.emplace(TVXSettingsKeyDefaultPrivacyConfiguration, json(R"~({"ad_storage":"denied","analytics_storage":"denied","tvx_idless":"1"})~"));
  d.emplace(TVXSettingsKeyURLStringArrayToClearCookies, jsonText(tvx::Value::array({url(tvx::kSettingsAdServerHost, "/")})));
  d.emplace(TVXSettingsKeyAppMeasurementConfigurationUserDefaultsArray, json(R"~(["IABTCF_PurposeConsents"])~"));
  d.emplace(TVXSettingsKeyCheckForUserDefaultsChangeOnAppStart, true);
  d.emplace(TVXSettingsKeyRemoveWebviewCookiesOnDelete, true);

  // Video buffering and media cache
  d.emplace(TVXSettingsKeyVideoConfiguration, json(R"~({"enableInMemoryVideoBuffer":0,"videoBufferShouldIgnoreCanPlayThrough":0,"maxBufferBytes":8388608,"videoAssetLoaderMaxDownloadWaitTimeMs":1000,"videoAssetLoaderMaxContentSizeInBytes":1048576,"videoAssetMaxLoadableChunkSizeInBytes":1048576,"assetLoadingPlayerItemRefreshTimeMs":100,"assetLoadingPlayerItemMaxContentLoadingFailedAttempts":1,"assetLoadingPlayerItemMaxDataLoadingFailedAttempts":-1,"precacheUpdateCheckMs":100})~"));
  d.emplace(TVXSettingsKeyVXCacheVideoConfiguration, json(R"~({"maxBufferMs":1000000,"minBufferMs":1000000})~"));
  d.emplace(TVXSettingsKeyVXCacheReportedByteCount, 0);

  // Content hashing
  d.emplace(TVXSettingsKeyContentHashingAgeWeight, 1);
  d.emplace(TVXSettingsKeyContentHashingLengthWeight, 1);
  d.emplace(TVXSettingsKeyContentHashingMinimumParagraphLength, 6);
  d.emplace(TVXSettingsKeyContentHashingMaximumShingleCount, 10);
  d.emplace(TVXSettingsKeyContentHashingShingleLength, 6);
  d.emplace(TVXSettingsKeyContentHashingQueueMaximumCapacity, 10);
  d.emplace(TVXSettingsKeyContentHashingTraversalInterval, 10);
  d.emplace(TVXSettingsKeyContentURLEnabled, false);
  d.emplace(TVXSettingsKeyWKWebViewContentHashingEnabled, false);

  // Visibility monitors
  d.emplace(TVXSettingsKeyVisibilityMonitorSamplingInterval, 0.2);
  d.emplace(TVXSettingsKeyScrollMonitorSamplingInterval, 0.033);
  d.emplace(TVXSettingsKeyUsePresentationBasedFullScreenAdVisibilityReporting, false);

  // Action buffering and the video player
  d.emplace(TVXSettingsKeyNotificationsToBuffer, json(R"~(["com.tavrix.ad.action.received.mraid.resize","com.tavrix.ad-view.action-url.received.generic-scheme","com.tavrix.ad-view.action-url.received.deeplink+","com.tavrix.ad-view.action-url.received.mailto","com.tavrix.ad-view.action-url.received.sms","com.tavrix.ad.action.received.fetchAppStore","com.tavrix.ad.action.received.open.in_app_store","com.tavrix.ad.action.received.open.browser","com.tavrix.ad.action.received.open.video","com.tavrix.ad.action.received.open.app","com.tavrix.ad.action.received.open.deep_link","com.tavrix.ad.action.received.open.inline_browser","com.tavrix.ad.action.received.open.expand","com.tavrix.ad.action.received.open.webapp","com.tavrix.ad.action.received.appEvent","com.tavrix.ad.action.received.adMetadata"])~"));
  d.emplace(TVXSettingsKeyVideoAssetsAsyncLoadKeys, json(R"~(["duration"])~"));
  d.emplace(TVXSettingsKeyVideoTracksAsyncLoadKeys, json("[]"));
  d.emplace(TVXSettingsKeyPlayerActionTimeoutInMilliseconds, 100);
  d.emplace(TVXSettingsKeyPlayerObserveBeforeAssociation, true);
  d.emplace(TVXSettingsKeyPlayerObserveItemStatus, true);

  // Server transactions
  d.emplace(TVXSettingsKeyServerTransactionSourceTimeout, 60);
  d.emplace(TVXSettingsKeyServerTransactionSourceClassNames, json(R"~(["TVXNetworkServerTransactionSource"])~"));
  d.emplace(TVXSettingsKeyNetworkAdLoaderRequestTimeout, 60);
  d.emplace(TVXSettingsKeyNetworkAdLoaderResourceTimeout, 180);

  // Event logger
  d.emplace(TVXSettingsKeyEventLoggerReportingProbability, 0);
  d.emplace(TVXSettingsKeyEventLoggerAllowlistedEvents, json("[]"));
  d.emplace(TVXSettingsKeyEventLoggerMaximumEventsCount, 500);
  d.emplace(TVXSettingsKeyEventLoggerFlushEventsInterval, 60);
  d.emplace(TVXSettingsKeyEventLoggerMinimumFlushEventsInterval, 1);
  d.emplace(TVXSettingsKeyEventLoggerBatchRequestEvents, true);
  d.emplace(TVXSettingsKeyEnableVideoMetricsVQM, false);
  d.emplace(TVXSettingsKeyEnableUnhandledActionLogging, false);
  d.emplace(TVXSettingsKeyUnhandledActionAllowlist, json(R"~(["com.tavrix.ad.action.received.jsLoaded","com.tavrix.ad.action.received.viewabilityChanged","com.tavrix.ad.action.received.visibilityChanged","com.tavrix.ad.action.received.updateActiveView","com.tavrix.ad.action.received.activeViewPingSent","com.tavrix.ad.action.received.instrument","com.tavrix.ad.action.received.getLocationInfo","com.tavrix.ad.action.received.nativeImpression","com.tavrix.ad.action.received.navigation","com.tavrix.ad.action.received.trackActiveViewUnit","com.tavrix.ad.action.received.customClose","com.tavrix.ad.action.received.refresh","com.tavrix.ad.action.received.delayPageLoaded","com.tavrix.ad.action.received.video.load","com.tavrix.ad.action.received.result","com.tavrix.ad.action.received.backButton","com.tavrix.ad.action.received.intercept","com.tavrix.ad.action.received.failed_to_prefetch"])~"));

  // Remote configuration
  d.emplace(TVXSettingsKeyRemoteConfigurationStaleTime, 7200);
  d.emplace(TVXSettingsKeyShouldStoreRemoteConfiguration, true);
  d.emplace(TVXSettingsKeyMaxSecsToWaitForCLDBeforeAdRequests, 0.0);
  d.emplace(TVXSettingsKeyShouldRefreshCLDOnExpiration, true);
  d.emplace(TVXSettingsKeyCLDShouldAllowAdapterCaching, false);

  // Native ads
  d.emplace(TVXSettingsKeyVideoMaxLoadedPlayer, 10);
  d.emplace(TVXSettingsKeyNativeAdHTMLURLString, url(tvx::kSettingsAdServerHost, "/mads/static/mad/sdk/native/production/native_ads.html"));
  d.emplace(TVXSettingsKeyNativeAdContextRefreshInterval, 3600);
  d.emplace(TVXSettingsKeyNativeAdImageDefaultImageScale, 1);
  d.emplace(TVXSettingsKeyNativeAdImageAssetLoadTimeoutInterval, 60.0);
  d.emplace(TVXSettingsKeyNativeJSEnablePreprocessingSingleton, false);
  d.emplace(TVXSettingsKeyEnableNativeJSSingletonPreloading, false);
  d.emplace(TVXSettingsKeyTrackViewNextRunloop, true);
  d.emplace(TVXSettingsKeyNativeAdAttributionTextColorRGBNumber, 831182);
  d.emplace(TVXSettingsKeyNativeAdAttributionBackgroundColorRGBNumber, 13421772);
  d.emplace(TVXSettingsKeyShouldEnableNativeAdValidator, true);
  d.emplace(TVXSettingsKeyEnableSimultaneousGestureRecognizers, false);
  d.emplace(TVXSettingsKeyRTBNativeImpressionMonitor, true);
  d.emplace(TVXSettingsKeyRTBCheckAssetViewability, false);
  d.emplace(TVXSettingsKeyPushTransitionPresentationDuration, 4);
  d.emplace(TVXSettingsKeyPushTransitionAnimationDuration, 1);

  // Test-ad labels and vendor identifier
  d.emplace(TVXSettingsKeyAPIDefinedTestDeviceEnabled, true);
  d.emplace(TVXSettingsKeyWebViewTestAdLabelEnabled, true);
  d.emplace(TVXSettingsKeyNativeTestAdLabelEnabled, true);
  d.emplace(TVXSettingsKeyReadVendorID, true);
  d.emplace(TVXSettingsKeyAllowCachedIDFV, true);

  // Ad inspector
  d.emplace(TVXSettingsKeyShouldInspectorStoreAdResponses, true);
  d.emplace(TVXSettingsKeyInspectorShouldCollectServerRequestInfo, true);
  d.emplace(TVXSettingsKeyInspectorShouldCollectServerResponseInfo, true);
  d.emplace(TVXSettingsKeyInspectorMaxAdResponseLogsLength, 20000000);
  d.emplace(TVXSettingsKeyInspectorShouldIncludePlist, false);
  d.emplace(TVXSettingsKeyInspectorProtocolConformance, json(R"~(["TVXMediationAdapter","TVXCustomEventBanner","TVXCustomEventInterstitial","TVXCustomEventNativeAd"])~"));
  d.emplace(TVXSettingsKeyAdInspectorURLString, url(tvx::kSettingsInspectorHost, ""));
  d.emplace(TVXSettingsKeyInspectorShakeAccelerationThreshold, 2.7);
  d.emplace(TVXSettingsKeyInspectorShakeMaximumThreshold, 0.5);
  d.emplace(TVXSettingsKeyInspectorShakeMinimumThreshold, 0.1);
  d.emplace(TVXSettingsKeyInspectorShakeTarget, 2);
  d.emplace(TVXSettingsKeyInspectorAccelerometerUpdateInterval, 0.1);
  d.emplace(TVXSettingsKeyInspectorFlickVelocityThreshold, 15);
  d.emplace(TVXSettingsKeyInspectorFlickMaximumThreshold, 0.5);
  d.emplace(TVXSettingsKeyInspectorFlickMinimumThreshold, 0.1);
  d.emplace(TVXSettingsKeyInspectorFlickTarget, 2);
  d.emplace(TVXSettingsKeyInspectorGyroscopeUpdateInterval, 0.1);
  d.emplace(TVXSettingsKeyInspectorEnabledFromDebugMenu, true);
  d.emplace(TVXSettingsKeyInspectorErrorAlertTitle, std::string("Ad Inspector Error"));
  d.emplace(TVXSettingsKeyInspectorErrorAlertConfirmationButtonTitle, std::string("OK"));
  d.emplace(TVXSettingsKeyInspectorAllowlistedSQLStorageKeys, json("[]"));
  d.emplace(TVXSettingsKeyInspectorAllowlistedUserDefaultsKeys, json("[]"));

  // Out-of-context tester layout
  d.emplace(TVXSettingsKeyOOCTNativeAdMediaAspectRatio, 4);
  d.emplace(TVXSettingsKeyOOCTNativeAdViewCompressionResistancePriorityForBodyText, 760.0);
  d.emplace(TVXSettingsKeyOOCTNativeAdViewCompressionResistancePriorityForHeadlineText, 770.0);
  d.emplace(TVXSettingsKeyOOCTNativeAdViewCompressionResistancePriorityForMediaView, 740.0);
  d.emplace(TVXSettingsKeyOOCTNativeAdViewBorderWidth, 1.5);
  d.emplace(TVXSettingsKeyOOCTNativeAdViewCornerRadius, 12);
  d.emplace(TVXSettingsKeyOOCTNativeAdViewMediaViewMaximumSize, 400);
  d.emplace(TVXSettingsKeyOOCTNativeAdViewMediaViewMinimumSize, 120);
  d.emplace(TVXSettingsKeyOOCTNativeAdViewNumberOfLinesForBodyText, 5);
  d.emplace(TVXSettingsKeyOOCTNativeAdViewNumberOfLinesForHeadlineText, 3);
  d.emplace(TVXSettingsKeyOOCTNativeAdViewSpacingForMainStackView, 10);
  d.emplace(TVXSettingsKeyOOCTNativeAdViewSpacingForMinorStackViews, 0);
  d.emplace(TVXSettingsKeyOOCTNativeAdViewTextFontMinimumScaleFactor, 0.5);
  d.emplace(TVXSettingsKeyOOCTNativeAdViewTextFontName, std::string("AvenirNext-Medium"));
  d.emplace(TVXSettingsKeyOOCTNativeAdViewTextFontSize, 13);
  d.emplace(TVXSettingsKeyOOCTNativeAdViewTextToDisplayWhenEmpty, std::string("<Empty>"));
  d.emplace(TVXSettingsKeyOOCTNativeAdViewTitleFontName, std::string("AvenirNext-Medium"));
  d.emplace(TVXSettingsKeyOOCTNativeAdViewTitleFontSize, 12);
  d.emplace(TVXSettingsKeyOOCTNativeAdViewTitleForBody, std::string("Body"));
  d.emplace(TVXSettingsKeyOOCTNativeAdViewTitleForHeadline, std::string("Headline"));
  d.emplace(TVXSettingsKeyOOCTNativeAdViewTitleForMediaView, std::string("Media View"));
  d.emplace(TVXSettingsKeyOOCTNativeAdViewToCloseButtonMargin, 10);
  d.emplace(TVXSettingsKeyOOCTNativeAdViewToMainStackViewMargin, 15);
  d.emplace(TVXSettingsKeyOOCTNativeAdViewToScreenEdgeMargin, 15);

  // Native video, media content and close padding
  d.emplace(TVXSettingsKeyMediaContentVideoSupportURL, url(tvx::kSettingsVideoLoaderHost, "/morvik/sdkloader/native_video.html"));
  d.emplace(TVXSettingsKeyMediaContentLoadTimeoutInterval, 10);
  d.emplace(TVXSettingsKeyCloseButtonPaddingWidth, 20);
  d.emplace(TVXSettingsKeyCloseButtonPaddingHeight, 20);

  // Mediation
  d.emplace(TVXSettingsKeyAdapterClassNames, json(R"~(["TVXMediationAdapterAdColony","TVXMediationAdapterAppLovin","TVXMediationAdapterChartboost","TVXMediationAdapterFacebook","TVXMediationAdapterFyber","TVXMediationAdapterIMobile","TVXMediationAdapterInMobi","TVXMediationAdapterIronSource","TVXMediationAdapterLine","TVXMediationAdapterMaio","TVXMediationAdapterMintegral","TVXMediationAdapterNend","TVXMediationAdapterMyTarget","TVXMediationAdapterVungle","TVXMediationAdapterUnity"])~"));
  d.emplace(TVXSettingsKeyShouldContainAdSourceInstanceNameAndID, true);
  d.emplace(TVXSettingsKeyRTBMediationEnabled, true);
  d.emplace(TVXSettingsKeyAppWideMediationAdaptersEnabled, true);
  d.emplace(TVXSettingsKeyRTBAdapterSignalCollectionTimeout, 1);
  d.emplace(TVXSettingsKeyIncludeAdapterErrorCodeInStatistics, true);
  d.emplace(TVXSettingsKeyEnableAdapterPresentationErrors, true);
  d.emplace(TVXSettingsKeyEnableAdapterFailsToInstantiateErrors, true);

  // Open Measurement and App Store
  d.emplace(TVXSettingsKeyOMIDEnabled, true);
  d.emplace(TVXSettingsKeyOMIDWebviewAttachToViewHierarchy, true);
  d.emplace(TVXSettingsKeyOMIDNativeWebViewTimeoutInterval, 10);
  d.emplace(TVXSettingsKeyOMIDWebViewDeallocateTimeoutInterval, 1);
  d.emplace(TVXSettingsKeyOMIDUseMediaTypeForNative, false);
  d.emplace(TVXSettingsKeyEnableVisibilityMediaControl, false);
  d.emplace(TVXSettingsKeyNotifyAppStoreCloseOnBeingDismissed, true);

  // User-defaults forwarding and early networking
  d.emplace(TVXSettingsKeyForwardedUserDefaults, json(R"~(["personalized_ad_status","IABConsent_CMPPresent","IABConsent_SubjectToGDPR","IABConsent_ConsentString","IABConsent_ParsedPurposeConsents","IABConsent_ParsedVendorConsents","IABTCF_TCString","IABTCF_CmpSdkID","IABTCF_gdprApplies","IABTCF_PolicyVersion","IABTCF_PurposeConsents","IABTCF_AddtlConsent","IABUSPrivacy_String","tvx_rdp","tvx_has_consent_for_cookies","IABGPP_HDR_GppString","IABGPP_GppSID","UPTC_UptcString"])~"));
  d.emplace(TVXSettingsKeyForwardUserDefaultsToCLD, false);
  d.emplace(TVXSettingsKeyLogsForwardedUserDefaults, json("{}"));
  d.emplace(TVXSettingsKeyVrqForwardedUserDefaults, json(R"~({"IABTCF_TCString":"tcString","IABTCF_CmpSdkID":"cmpSdkId","IABTCF_gdprApplies":"gdprApplies","IABUSPrivacy_String":"usPrivacy"})~"));
  d.emplace(TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, false);

  // Close button and public-API logging
  d.emplace(TVXSettingsKeyCloseButtonTapSizeWidth, 32);
  d.emplace(TVXSettingsKeyCloseButtonTapSizeHeight, 32);
  d.emplace(TVXSettingsKeyCloseButtonPosition, 2);
  d.emplace(TVXSettingsKeyCloseButtonEnabledWhileInvisible, false);
  d.emplace(TVXSettingsKeyCloseButtonColor, 3);
  d.emplace(TVXSettingsKeyAPILoggingRatio, 0);

  // Publisher web-view signals
  d.emplace(TVXSettingsKeyPAWRegisterWebViewEnabled, true);
  d.emplace(TVXSettingsKeyPAWEarlyInit, true);
  d.emplace(TVXSettingsKeyPAWSignalCacheRefreshIntervalSuccess, 0);
  d.emplace(TVXSettingsKeyPAWSignalCacheRefreshIntervalFailure, 0);
  d.emplace(TVXSettingsKeyPAWSignalCacheTimeout, 10);
  d.emplace(TVXSettingsKeyPAWAppLevelSignalsScript, script(kAppLevelSignalsScriptIndex));
  d.emplace(TVXSettingsKeyPAWAppLevelSignalsEnabled, false);
  d.emplace(TVXSettingsKeyPAWAppLevelSignalsExperimentIDsAllowList, json("[]"));

  // Query info
  d.emplace(TVXSettingsKeyQueryInfoCollectionCapacity, 1000);
  d.emplace(TVXSettingsKeyQueryInfoTTLInSeconds, 3600);
  d.emplace(TVXSettingsKeyShouldSDKStoreQueryInfos, true);
  d.emplace(TVXSettingsKeyUpdateAdaptersRequesterTypeAllowlist, json(R"~(["requester_type_8"])~"));

  // Asynchronous script calls
  d.emplace(TVXSettingsKeySCARUseAsyncJavascriptFunction, true);
  d.emplace(TVXSettingsKeyBuildAdURLAsyncJavascriptFunction, false);
  d.emplace(TVXSettingsKeyNormalizeResponseAsyncJavascriptFunction, false);
  d.emplace(TVXSettingsKeyUpdateCacheAsyncJavascriptFunction, false);
  d.emplace(TVXSettingsKeyFetchCLDAsyncJavascriptFunction, false);
  d.emplace(TVXSettingsKeyPostVQMLogsAsyncJavascriptFunction, false);
  d.emplace(TVXSettingsKeySDKCoreConstantsAsyncJavascriptFunction, false);
  d.emplace(TVXSettingsKeyPreProcessNativeAsyncJavascriptFunction, false);
  d.emplace(TVXSettingsKeyNativeImpressionAsyncJavascriptFunction, false);
  d.emplace(TVXSettingsKeyNativeClickAsyncJavascriptFunction, false);
  d.emplace(TVXSettingsKeyCustomNativeImpressionAsyncJavascriptFunction, false);
  d.emplace(TVXSettingsKeyCustomNativeClickAsyncJavascriptFunction, false);
  d.emplace(TVXSettingsKeyUpdateActiveViewAsyncJavascriptFunction, false);
  d.emplace(TVXSettingsKeyNumberOfMaxConcurrentOperationForGeneratingSignals, 1);

  // Active view, cached orientation and safe area, player buffer
  d.emplace(TVXSettingsKeyEnableActiveViewAudioSignals, false);
  d.emplace(TVXSettingsKeyActiveViewShouldCheckStatusBeforeUpdate, true);
  d.emplace(TVXSettingsKeyEnableActiveViewUpdatesWithNoChanges, true);
  d.emplace(TVXSettingsKeyViewVisibilityMonitorShouldCheckBackgroundState, true);
  d.emplace(TVXSettingsKeyApplicationPerformanceMetricsCollectionProbability, 0);
  d.emplace(TVXSettingsKeyApplicationPerformanceMetricsInterval, 0);
  d.emplace(TVXSettingsKeyShouldUseCachedInterfaceOrientation, true);
  d.emplace(TVXSettingsKeyShouldUseCachedSafeAreaInsets, false);
  d.emplace(TVXSettingsKeyEnableAssetLoadingVideoPlayerItemMaxBufferInBytes, true);

  // Test knobs and buffered pings
  d.emplace(TVXSettingsKeyGlobalMemoryBufferSize, 0);
  d.emplace(TVXSettingsKeyMemoryBufferSizePerAd, 0);
  d.emplace(TVXSettingsKeyAdditionalMainThreadCPUTimePerInterval, 0);
  d.emplace(TVXSettingsKeyMainThreadCPUTimeInterval, 0);
  d.emplace(TVXSettingsKeyAdditionalLoadTimePerAd, 0);
  d.emplace(TVXSettingsKeyOfflineBufferedPingsTTLInSeconds, 259200);
  return d;
}

std::string TVXScriptByReplacingStringPlaceholder(std::string_view script, std::string_view placeholder,
                                                  std::string_view value) {
  std::string quoted = "\"" + std::string(placeholder) + "\"";
  std::string literal = jsonText(tvx::Value::array({tvx::Value(value)}));
  // The array's brackets go; what remains is the string literal.
  literal = literal.size() >= 2 ? literal.substr(1, literal.size() - 2) : "\"\"";
  literal = replaceAll(replaceAll(std::move(literal), "\u2028", "\\u2028"), "\u2029", "\\u2029");
  return replaceAll(std::string(script), quoted, literal);
}
