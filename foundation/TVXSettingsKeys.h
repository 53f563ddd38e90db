// The settings keys, each declared once with its key text, the type it is read as and its
// built-in default, and the typed key constants (tvx::settings::DeeplinkPlusEnabled, …) that
// foundation code reads through foundation/TVXSettingsSeam.h. A read of the wrong type does not
// compile. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace tvx {

// A settings key read as T: bool, int64_t, double, std::string, Array or Dictionary (the last
// two are kept as JSON text and read parsed).
template <class T>
struct SettingKey {
  // A view, not a copy: the key does not own its text. The constants below point at string
  // literals, which live as long as the program, so they can be copied and kept freely; a key made
  // over a temporary string would dangle. T is stored nowhere and exists only in the type, so keys
  // of different T are unrelated types even with equal text, and a function that takes
  // SettingKey<bool> refuses a SettingKey<double>.
  std::string_view name;
  // Implicit on purpose of use: a typed key can go straight to code that takes the bare key text.
  // The conversion drops T, so from that point the compiler no longer checks which type the
  // setting is read as. Code that should keep the check has to take the SettingKey itself.
  constexpr operator std::string_view() const { return name; }
};

}  // namespace tvx

// X(Name, "key text", type, default) for every key, in groups. The default is compiled only
// where the settings store builds its defaults (settings/TVXSettingsDefaults.cpp), so it may use
// the helpers there: url(host, path) for a URL on one of the hosts tvx::kSettings…Host,
// script(index) for a built-in script, sdkCoreURL(), and for arrays and dictionaries a JSON
// literal (or jsonText(value)). Settings code names each key TVXSettingsKey<Name> as well.
#define TVX_SETTINGS_KEYS(X) \
  /* Ad unit ID formats and content rating */ \
  X(MorvikAdUnitIDRegexPattern, "morvik_ad_unit_id_regex_pattern", std::string, R"~(^(vt-app-pid-[a-zA-Z0-9\-]+)/([a-zA-Z0-9_\-]+)(/.*)?$)~") \
  X(VarnelAdUnitIDRegexPattern, "varnel_ad_unit_id_regex_pattern", std::string, R"~(^\/[0-9]*\/.*|^\/[0-9]*,[0-9]*\/.*)~") \
  X(MaxAdContentRating, "max_ad_content_rating", std::string, "") \
  /* Presentation of full-screen ads */ \
  X(DeeplinkPlusEnabled, "deeplinkplus_enabled", bool, true) \
  X(ForceLoadInWebViewDelay, "force_web_view_load", double, 0.15) \
  X(SuppressIncrementalRendering, "suppress_incremental_rendering", bool, true) \
  X(ExperimentIDs, "experiment_ids", Array, "[]") \
  X(EnableInterstitialImpressionOnPresent, "interstitial_impression_on_present", bool, false) \
  X(EnableAdPresentationErrors, "enable_present_errors", bool, true) \
  X(BlockStackedInterstitialAndRewardedAds, "block_stack_ri", bool, false) \
  X(BlockStackedAppOpenAds, "block_stack_a", bool, false) \
  X(AllowStackedPresentationOnTopOfExpandedBannerAds, "allow_stack_bn", bool, false) \
  X(NilOutRewardedObserverWhileAdDismissed, "nil_rewarded_observer_on_dismiss", bool, true) \
  X(NilOutFullscreenViewControllerWhileAdDismissed, "nil_fullscreen_view_controller_on_dismiss", bool, true) \
  X(ShouldCheckApplicationOrientationAtPresentation, "check_orientation_at_presentation", bool, true) \
  X(ShouldDisableAutorotateWhenOrientationNotSupported, "disable_autorotate_orientation_not_supported", bool, false) \
  X(ShouldForceOrientationWhenMultipleScenesUnsupported, "force_orientation_no_multiscene", bool, false) \
  /* Script capabilities, mediated banner fill, clicks, dismissal, overlays and presentation styles */ \
  X(SDKCoreCapabilities, "tvxs:sdk_core_constants:caps", std::string, "omidEnabled") \
  X(MediatedBannerWidthMinimumFillRatio, "med_ban_w_r", double, 0.5) \
  X(MediatedBannerHeightMinimumFillRatio, "med_ban_h_r", double, 0.7) \
  X(EnableSearchBannerExperimentIDs, "enable_vrq_exp_ids", bool, true) \
  X(BlockClickFromMRAIDResize, "block_click_mraid_resize", bool, true) \
  X(ShouldDismissPresentersAfterClickEvent, "close_after_click", bool, false) \
  X(BlockDismissalWhileIsBeingDismissed, "check_being_dismissed", bool, true) \
  X(SKOverlayWindowName, "overlay_window_name", std::string, "") \
  X(SKOverlayTouchToBackgroundMaxTimeInterval, "overlay_touch_to_bg_max_time", double, 0) \
  X(SKOverlayTouchToDismissMinTimeInterval, "overlay_touch_to_dismiss_min_time", double, 0) \
  X(BrowserPresentationStyle, "browser_presentation_style", int64_t, 0) \
  X(AdViewControllerPresentationStyle, "ad_view_controller_presentation_style", int64_t, 0) \
  X(DebugOptionsPresentationStyle, "debug_presentation_style", int64_t, 0) \
  /* Web-view configurations */ \
  X(SearchAdsWebViewConfiguration, "vrq_wv_config", Dictionary, R"~({"enable_vmsg_script_handler":1})~") \
  X(SDKCoreWebViewConfiguration, "sdk_core_wv_config", Dictionary, R"~({"enable_vmsg_script_handler":1})~") \
  X(BannerWebViewConfiguration, "banner_wv_config", Dictionary, R"~({"enable_vmsg_script_handler":1})~") \
  X(InterstitialWebViewConfiguration, "interstitial_wv_config", Dictionary, R"~({"enable_vmsg_script_handler":1})~") \
  X(NativePreprocessorWebViewConfiguration, "native_preprocess_wv_config", Dictionary, R"~({"enable_vmsg_script_handler":1})~") \
  X(NativeOverlayWebViewConfiguration, "native_overlay_wv_config", Dictionary, R"~({"enable_vmsg_script_handler":1})~") \
  X(NativeMediaWebViewConfiguration, "native_media_wv_config", Dictionary, R"~({"enable_vmsg_script_handler":1})~") \
  X(BrowserWebViewConfiguration, "browser_wv_config", Dictionary, R"~({"media_types_action":-1,"data_detector_types":-1})~") \
  X(AdInspectorWebViewConfiguration, "inspector_wv_config", Dictionary, "{}") \
  X(ExpandedWebViewConfiguration, "expand_wv_config", Dictionary, "{}") \
  X(OMIDWebViewConfiguration, "omid_wv_config", Dictionary, "{}") \
  X(WebAdViewMaxQueuedScripts, "wv_max_queued_scripts", int64_t, 20) \
  X(MaxCreativeHTMLBytes, "max_creative_html_bytes", int64_t, 5242880) \
  /* Web-view hosting and the in-app browser */ \
  X(HiddenPlaceholderWindowEnabled, "tvxs:hidden_placeholder_window:enabled", bool, true) \
  X(AdViewPlaceholderViewEnabled, "ad_placeholder_enabled", bool, true) \
  X(UseSceneBasedMainWindow, "scene_main_window", bool, false) \
  X(RespectWebViewURLCancelledErrors, "use_cancelled_url_error", bool, false) \
  X(AdKeyParentViewCount, "ad_key_parent_view_count", int64_t, 20) \
  X(BrowserProgressBarHeight, "browser_progress_bar_height", double, 2.5) \
  X(BrowserDoneButtonTitle, "browser_done_button_title", std::string, "Done") \
  X(BrowserHeaderViewProgressViewAccessibilityLabel, "browser_progress_view_accessibility_label", std::string, "Progress Bar") \
  X(BrowserHeaderViewDoneButtonAccessibilityLabel, "browser_done_button_accessibility_label", std::string, "Done") \
  X(BrowserHeaderViewRefreshButtonAccessibilityLabel, "browser_refresh_button_accessibility_label", std::string, "Refresh") \
  X(BrowserHeaderViewStopButtonAccessibilityLabel, "browser_stop_button_accessibility_label", std::string, "Stop Loading") \
  X(BrowserToolbarIconWidth, "browser_toolbar_icon_width", double, 22) \
  X(BrowserFooterViewBackButtonAccessibilityLabel, "browser_back_button_accessibility_label", std::string, "Back") \
  X(BrowserFooterViewForwardButtonAccessibilityLabel, "browser_forward_button_accessibility_label", std::string, "Forward") \
  X(BrowserFooterViewShareButtonAccessibilityLabel, "browser_share_button_accessibility_label", std::string, "Share") \
  X(WebViewZoomableViewportScript, "wv_zoomable_viewport_script", std::string, script(kZoomableViewportScript)) \
  X(WebViewInspectable, "wv_inspectable", bool, false) \
  X(WebViewCreativeScriptTimeLimit, "wv_creative_script_time_limit", double, 1.0) \
  /* Debug gestures */ \
  X(MinimumDebugGesturePressDuration, "tvxs:minimum_debug_gesture_press_duration", double, 2) \
  X(MaximumDebugGesturAxisThreshold, "maximum_debug_gesture_axis_threshold", double, 5) \
  X(MaximumDebugGesturePressInterval, "maximum_debug_gesture_press_interval", double, 1) \
  X(EnableAdInspectorControlsOnDebugMenu, "inspector_controls_in_debug_menu", bool, true) \
  /* Signals, identifiers, privacy and request statistics */ \
  X(IncludeIDFAAndLATInGestureSignals, "tvxs:rdiim_signal", bool, false) \
  X(EnableIDFAAndLATSignals, "tvxs:idfa_lat_in_adrequest:enabled", bool, true) \
  X(DisableIDFAWhenUnconsented, "disable_device_unc", bool, true) \
  X(EnableIDFV, "idfv_in_adrequest_enabled", bool, true) \
  X(EnablePerAppIdentifier, "enable_pauid", bool, true) \
  X(EnablePerAppIdentifierV2, "enable_pauid_v2", bool, true) \
  X(PerAppIdentifierTTL, "pauid_ttl", double, 2505600) \
  X(PerAppIdentifierV2TTL, "pauid_ttl_v2", double, 33696000) \
  X(AdDomainSuffixes, "as_domains", Array, R"~([".tavrix-ads.example",".tavrix-adservices.example",".tavrix-syndication.example",".tavrix.example"])~") \
  X(QualitySessionTimeoutInSeconds, "tvxs:app_activity_tracker:app_session_timeout_sec", double, 300) \
  X(QualitySessionPersistsAcrossAppSessions, "persist_session_app_closure", bool, false) \
  X(StoreKitCanMakePurchasesEnabled, "tvxs:store:cmp", bool, false) \
  X(MemoryUtilizationRefreshInterval, "tvxs:memory_pressure_interval", double, 1) \
  X(StorageCapacitySignalsEnabled, "tvxs:send_available_disk_space:enabled", bool, false) \
  X(ViewSignalsEnabled, "view_signals_enabled", bool, true) \
  X(NativeViewSignalsEnabled, "native_view_signals_enabled", bool, true) \
  X(GestureSignalsViewAPIsEnabled, "gesture_view_api_enabled", bool, true) \
  X(IncludeLocalizedPlistInSignals, "local_plist_enabled", bool, true) \
  X(AppendSpamSignalWithoutAi, "enable_spam_signals_without_ai", bool, true) \
  X(AppendSpamSignalsToBrowserClicks, "enable_browser_gesture_clicks", bool, true) \
  X(AppendSpamSignalsToSVCClicks, "enable_svc_gesture_clicks", bool, true) \
  X(CorvaneFlags, "gesture_flags", Dictionary, R"~({"key_1":false})~") \
  X(MaxCachedAdUnitStatistics, "max_ad_unit_stats", int64_t, 300) \
  X(MaxCachedClickStatistics, "max_click_stats_per_ad_unit", int64_t, 10) \
  X(EnableBatterySignals, "enable_bty_stats", bool, false) \
  X(EnableBatteryMonitoring, "enable_bty_mon", bool, true) \
  X(EnableAppDistributorSignals, "enable_app_distrib", bool, true) \
  X(EnableDiskSpaceSignals, "enable_disk_signals", bool, false) \
  /* Debug device linking and debug signals */ \
  X(ValidateLinkedDeviceOnSDKInit, "validate_debug_device_on_init", bool, true) \
  X(EnableInAppPreview, "enable_in_app_preview", bool, true) \
  X(EnableDebugSignal, "enable_debug_signals", bool, true) \
  X(InAppPreviewStatusURLString, "in_app_preview_status_url", std::string, url(tvx::kSettingsWebHost, "/qsl/inAppPreview")) \
  X(DebugDeviceLinkingURLString, "debug_device_linking_url", std::string, url(tvx::kSettingsWebHost, "/qsl/linkDevice")) \
  X(DebugSignalStatusURLString, "debug_signal_status_url", std::string, url(tvx::kSettingsWebHost, "/qsl/debugSignals")) \
  X(DebugSignalDataURLString, "debug_signal_data_url", std::string, url(tvx::kSettingsWebHost, "/qsl/sendDebugData")) \
  /* Logging */ \
  X(SDKAllowsVerboseLogging, "tvx:network_logger:allowed", bool, true) \
  X(PublisherEnabledVerboseLogging, "verbose_logging", bool, false) \
  X(ConsoleEventLoggingEnabled, "tvx:console_event_logging:enabled", bool, false) \
  X(VerboseLoggingMaxLineLength, "tvx:network_logger:max_line_length", int64_t, 985) \
  X(VerboseLoggingInitialMessage, "tvx:network_logger:initial_message", std::string, "QRX Debug BEGIN") \
  X(VerboseLoggingPrefix, "tvx:network_logger:prefix", std::string, "QRX Debug CONTENT: ") \
  X(VerboseLoggingFinalMessage, "tvx:network_logger:final_message", std::string, "QRX Debug FINISH") \
  X(VerboseLoggingExcludedHeaders, "tvx:network_logger:excluded_headers", std::string, "cookie:set-cookie") \
  X(SafeBrowsingReportMaxResourceBodySize, "sb_resource_body_cap", std::string, "1048576") \
  X(DroppedFrameInterval, "tvxs:dropped_frame_interval", std::string, "1") \
  /* Script time-outs, web-view scripts, user agent and networking */ \
  X(JavaScriptTimeoutInterval, "jsti", double, 10) \
  X(WebViewViewportScript, "wv_viewport_script", std::string, script(kViewportScript)) \
  X(MRAIDRedirectScript, "mraid_redirect_script", std::string, script(kMRAIDRedirectScriptIndex)) \
  X(MRAIDRedirectScriptMainFrameOnly, "mraid_redirect_main_frame_only", bool, false) \
  X(DisableWKWebViewTouchCalloutScript, "wk_touch_callout_script", std::string, "document.body.style.webkitTouchCallout='none';") \
  X(EnableWKWebViewIFrameDidFinishLoad, "wk_iframe_load", bool, false) \
  X(PreferredWKContentMode, "preferred_content_mode", int64_t, 0) \
  X(WebViewResizeScript, "wv_resize_script", std::string, script(kResizeScript)) \
  X(CustomUserAgent, "custom_user_agent", std::string, "") \
  X(EnableRadioAccessSignals, "enable_radio_signals", bool, true) \
  X(EnableServiceRadioAccessSignals, "enable_service_signals", bool, false) \
  X(EnableNetworkPathMonitor, "enable_network_path_monitor", bool, true) \
  X(URLSessionUserAgent, "session_user_agent", std::string, "") \
  X(EnableNSURLComponentsQueryParsing, "components_query_parsing", bool, true) \
  X(EnableWebViewResizeNotificationScript, "enable_wv_resize_script", bool, true) \
  X(SDKCoreLoadTimeoutInterval, "sclti", double, 30) \
  X(ActiveViewUntrackTimeoutInterval, "active_view_untrack_ti", double, 30) \
  X(SDKCoreFetchAppSettingsTimeoutInterval, "scfasti", double, 120) \
  /* SDK core page and MRAID scripts */ \
  X(SDKCoreHTMLURLString, "sc_html_url", std::string, sdkCoreURL()) \
  X(SecondarySDKCoreHTMLURLString, "sc_html_url_jw", std::string, url(tvx::kSettingsRegionalAdServerHost, "/mads/static/mad/sdk/native/sdk-core-loader-inline.html?rcd=1")) \
  X(EnableSDKCoreSSLVerification, "jw_handling_enabled", bool, true) \
  X(SDKCoreUseURLSession, "sdk_core_url_session", bool, false) \
  X(SDKCoreTimestampMaxAge, "sdk_core_signataure_max_age", double, 172800) \
  X(SDKCoreSigningPublicKey, "sdk_core_signing_public_key", std::string, "MIIBigKCAYEAwkE+1yFVepa/V+ZJJsB1TSSM/TBWFq/06LhcBNsWIuzPPOGJ5l4aISWt+JPfBukxX537gZRxg7DvwhApEv3vOWJH71CVJ5sydxtWjjhSFehRyCDHbGlxoqQOHoJElgJGfnJpo42TkDdkfDsj8xh5d9VUDHHjvYxxf7yOSC7hNYE71aPF+Cjga8aS1pl1WcvhOSouD47QsjpwUNOLwd80V4szpH1jyoSNEWNf+nxY1WP7G4w/qFBNcXYp1TGd5J4yyFpEcsuKX6ie2i9mcALmWN4rF+HgBv9EoVyrjkbc8AlI5zphTVqei4pNlsHDMIX3hOcUKIID5Lv+y0HBqF/x3+tIq2yyuAdiZT/P0NUN2rnM3b8PnKggaI3Su9XuWJ9ZIGXQlG5eXTmuRljoZKjtBiiwqztlwk0iR3Tjgts0rjVyc2DxhCHfel5sIG0slNIs9LKYZ8LWWhRDuyOKrGAokCgtVr2RP4YyXtyQyXF8VM+cWFGw7lkhXsa8+aBVC6D/AgMBAAE=") \
  X(ActiveViewHTMLURLString, "av_html_url", std::string, sdkCoreURL()) \
  X(SDKCoreRefreshInterval, "sdk_core_refresh_interval", double, 3600) \
  X(MinimumSDKCoreRetryInterval, "sdk_core_min_retry_interval", double, 600) \
  X(TimeoutsBeforeSDKCoreRefresh, "sdk_core_refresh_timeout_count", int64_t, 0) \
  X(SDKCoreLoadIgnoreCache, "sdk_core_ignore_cache", bool, true) \
  X(EarlyActivitiesAlwaysLoadSDKCore, "early_activities_always_load_sdk_core", bool, true) \
  X(SDKCoreExtraQueryParameters, "sdk_core_query_params", Dictionary, "{}") \
  X(BannerMRAIDURLString, "mraid_banner_path", std::string, url(tvx::kSettingsAdServerHost, "/mads/static/mad/sdk/native/production/mraid/v3/mraid_app_banner.js")) \
  X(ExpandedBannerMRAIDURLString, "mraid_expanded_path", std::string, url(tvx::kSettingsAdServerHost, "/mads/static/mad/sdk/native/production/mraid/v3/mraid_app_expanded_banner.js")) \
  /* MRAID, URL opening and page content */ \
  X(MRAIDVersion, "tvx:mraid:version", std::string, "3.0") \
  X(MRAIDResizeOverlayAnimationDuration, "mraid_resize_animation_duration", double, 0) \
  X(MRAIDResizeOrientationChangeAnimationDuration, "resize_orientation_animation_duration", double, 0.3) \
  X(MRAIDPositionUpdateInterval, "mraid_position_update_interval", double, 0.4) \
  X(ApplicationSupportsSplitScreen, "application_supports_split_screen", bool, false) \
  X(ShowLandingPageInSafariViewController, "show_landing_page_in_custom_browser", bool, false) \
  X(BlockConcurrentOpenActions, "block_concurrent_open", bool, true) \
  X(BadAdReportingURLString, "bad_ad_reporting_url", std::string, url(tvx::kSettingsBadAdReportingHost, "/s/reportAd")) \
  X(SafariViewControllerSupportedSchemes, "tvxs:safariviewcontroller_supported_schemes", Array, R"~(["http","https"])~") \
  X(HandleInAppBrowserClicks, "iab_handle_clicks", bool, true) \
  X(AllowlistedURLSchemes, "whitelisted_url_schemes", Array, R"~(["deeplink+","sms","mailto","passback"])~") \
  X(DelayPageCloseTimeout, "delay_page_close_timeout", double, 10) \
  X(PresentationShouldFailAfterMRAIDUnloadEnabled, "tvxs:mraid_unload_before_presentation:enabled", bool, true) \
  X(DynamicContentSizeScript, "dynamic_content_size_script", std::string, script(kDynamicContentSizeScript)) \
  X(EnableDynamicFluidContentSize, "enable_dynamic_content_size", bool, true) \
  X(OverrideWebViewPermissionAPIScript, "override_webview_permission_api_script", std::string, script(kPermissionAPIScript)) \
  /* Banner refresh */ \
  X(DefaultRefreshInterval, "refresh_interval", double, 60) \
  /* Crash reporting and crash-loop reset */ \
  X(CrashReportGen204Identifier, "cr:identifier", std::string, "pelk-apps-report-exception") \
  X(CrashReportURLBase, "cr:base_url", std::string, url(tvx::kSettingsPingHost, "/pagead/gen_204")) \
  X(CrashReportMaximumCallStackLength, "cr:max_stack", int64_t, 600) \
  X(CrashReportSDKRelatedSymbolPatterns, "cr:symbol_patterns", std::string, "TVX,TVP,vxl_,CNS") \
  X(CrashReportOnlySDKRelatedIssues, "cr:sdk_only", bool, false) \
  X(CrashReportReportingEnabled, "cr:should_report", bool, false) \
  X(CrashReportHandlingEnabled, "cr:should_handle", bool, true) \
  X(CrashReportShouldInitializeHandlers, "cr:should_init_handlers", bool, true) \
  X(CrashReportEnableActivePRXQueryIDs, "cr:should_log_query_ids", bool, true) \
  X(CrashReportShouldSendSymbols, "cr:should_report_with_symbols", bool, true) \
  X(CrashesWithoutFlagsBeforeReset, "cld:crashes_needed_before_clearing", int64_t, 0) \
  X(AppSessionsWithoutFlagsBeforeReset, "sessions_without_flags_before_reset", int64_t, 0) \
  X(AppSessionsWithUnfinishedAppLifeCycleBeforeReset, "sessions_without_close_before_reset", int64_t, 0) \
  /* Purchases, audio and video playback */ \
  X(UseFallbackURLIfInAppStoreWasDismissed, "fallback_if_iap_dismissed", bool, false) \
  X(PublisherUnmutedVideoAudioCategoryControlEnabled, "pub_unmuted_av_control_enabled", bool, true) \
  X(UpdateAudioSessionControlEnabled, "update_audio_session_control_enabled", bool, true) \
  X(AudioSessionDeactivationEnabled, "audio_session_deactivation_enabled", bool, false) \
  X(AudioSignalsCacheDuration, "audio_cache_time", double, 0) \
  X(VideoPeriodicIntervalNumerator, "video_cmt_num", int64_t, 1) \
  X(VideoPeriodicIntervalDenominator, "video_cmt_den", int64_t, 4) \
  /* Adapter start-up and the analytics bridge */ \
  X(AdapterInitializerShouldSetUpAdapters, "tvxs:adapter_init:enabled", bool, true) \
  X(AdapterInitializationTimeout, "tvxs:adapter_init:timeout", double, 30) \
  X(AdapterInitializationConfigurationTimeout, "tvxs:adapter_init:cld_timeout", double, 10) \
  X(AdapterInitializationShouldCollectMetrics, "tvxs:adapter_init:collect_metrics", bool, false) \
  X(AdapterInitializationMetricsInterval, "tvxs:adapter_init:metrics_interval", double, 30) \
  X(SAIEnabled, "tvxs:sai:enabled", bool, true) \
  X(SAIFullScreenAdNameEnabled, "tvxs:sai:interstitial_screen_enabled", bool, true) \
  X(SAIAdRewardEventEnabled, "tvxs:sai:enable_ad_reward_event", bool, true) \
  X(SAIUseAllNimbraParams, "tvxs:sai:use_all_nimbra_params", bool, false) \
  /* Privacy configuration and cookies */ \
  X(DefaultPrivacyConfiguration, "default_pr_config", Dictionary, R"~({"ad_storage":"denied","analytics_storage":"denied","tvx_idless":"1"})~") \
  X(URLStringArrayToClearCookies, "clear_cookies_url_array", Array, jsonText(tvx::Value::array({url(tvx::kSettingsAdServerHost, "/")}))) \
  X(AppMeasurementConfigurationUserDefaultsArray, "prefs_config_defaults_array", Array, R"~(["IABTCF_PurposeConsents"])~") \
  X(CheckForUserDefaultsChangeOnAppStart, "defaults_on_app_start", bool, true) \
  X(RemoveWebviewCookiesOnDelete, "delete_webview_cookies", bool, true) \
  /* Video buffering and media cache */ \
  X(VideoConfiguration, "video_configuration", Dictionary, R"~({"enableInMemoryVideoBuffer":0,"videoBufferShouldIgnoreCanPlayThrough":0,"maxBufferBytes":8388608,"videoAssetLoaderMaxDownloadWaitTimeMs":1000,"videoAssetLoaderMaxContentSizeInBytes":1048576,"videoAssetMaxLoadableChunkSizeInBytes":1048576,"assetLoadingPlayerItemRefreshTimeMs":100,"assetLoadingPlayerItemMaxContentLoadingFailedAttempts":1,"assetLoadingPlayerItemMaxDataLoadingFailedAttempts":-1,"precacheUpdateCheckMs":100})~") \
  X(VXCacheVideoConfiguration, "vxcache_video_configuration", Dictionary, R"~({"maxBufferMs":1000000,"minBufferMs":1000000})~") \
  X(VXCacheReportedByteCount, "vxcache_reported_byte_count", int64_t, 0) \
  /* Content hashing */ \
  X(ContentHashingAgeWeight, "content_age_weight", double, 1) \
  X(ContentHashingLengthWeight, "content_length_weight", double, 1) \
  X(ContentHashingMinimumParagraphLength, "minimum_paragraph_length", int64_t, 6) \
  X(ContentHashingMaximumShingleCount, "maximum_shingle_count", int64_t, 10) \
  X(ContentHashingShingleLength, "shingle_length", int64_t, 6) \
  X(ContentHashingQueueMaximumCapacity, "content_queue_maximum_capacity", int64_t, 10) \
  X(ContentHashingTraversalInterval, "traversal_interval", double, 10) \
  X(ContentURLEnabled, "content_url_enabled", bool, false) \
  X(WKWebViewContentHashingEnabled, "wkwebview_content_enabled", bool, false) \
  /* Visibility monitors */ \
  X(VisibilityMonitorSamplingInterval, "visibility_monitor_sampling_interval", double, 0.2) \
  X(ScrollMonitorSamplingInterval, "scroll_monitor_sampling_interval", double, 0.033) \
  X(UsePresentationBasedFullScreenAdVisibilityReporting, "use_present_vis_report", bool, false) \
  /* Action buffering and the video player */ \
  X(NotificationsToBuffer, "notifications_to_buffer", Array, R"~(["com.tavrix.ad.action.received.mraid.resize","com.tavrix.ad-view.action-url.received.generic-scheme","com.tavrix.ad-view.action-url.received.deeplink+","com.tavrix.ad-view.action-url.received.mailto","com.tavrix.ad-view.action-url.received.sms","com.tavrix.ad.action.received.fetchAppStore","com.tavrix.ad.action.received.open.in_app_store","com.tavrix.ad.action.received.open.browser","com.tavrix.ad.action.received.open.video","com.tavrix.ad.action.received.open.app","com.tavrix.ad.action.received.open.deep_link","com.tavrix.ad.action.received.open.inline_browser","com.tavrix.ad.action.received.open.expand","com.tavrix.ad.action.received.open.webapp","com.tavrix.ad.action.received.appEvent","com.tavrix.ad.action.received.adMetadata"])~") \
  X(VideoAssetsAsyncLoadKeys, "video_assets_async_load_keys", Array, R"~(["duration"])~") \
  X(VideoTracksAsyncLoadKeys, "track_async_keys", Array, "[]") \
  X(PlayerActionTimeoutInMilliseconds, "player_action_timeout_ms", double, 100) \
  X(PlayerObserveBeforeAssociation, "player_observe_before_association", bool, true) \
  X(PlayerObserveItemStatus, "player_observe_item_status", bool, true) \
  /* Server transactions */ \
  X(ServerTransactionSourceTimeout, "server_transaction_source_timeout", double, 60) \
  X(ServerTransactionSourceClassNames, "server_transaction_sources", Array, R"~(["TVXNetworkServerTransactionSource"])~") \
  X(NetworkAdLoaderRequestTimeout, "network_ad_loader_request_timeout", double, 60) \
  X(NetworkAdLoaderResourceTimeout, "network_ad_loader_resource_timeout", double, 180) \
  X(NetworkAdLoaderMaximumResponseLength, "network_ad_loader_max_response_bytes", int64_t, 10 * 1024 * 1024) \
  X(MaxRecursiveAdRequestDepth, "max_recursive_ad_request_depth", int64_t, 3) \
  /* Event logger */ \
  X(EventLoggerReportingProbability, "logger_reporting_probability", double, 0) \
  X(EventLoggerAllowlistedEvents, "logger_whitelisted_events", Array, "[]") \
  X(EventLoggerMaximumEventsCount, "logger_max_event_count", int64_t, 500) \
  X(EventLoggerFlushEventsInterval, "logger_flush_events_interval", double, 60) \
  X(EventLoggerMinimumFlushEventsInterval, "logger_minimum_flush_interval", double, 1) \
  X(EventLoggerBatchRequestEvents, "logger_batch_requests", bool, true) \
  X(EnableVideoMetricsVQM, "enable_video_metrics_vqm", bool, false) \
  X(EnableUnhandledActionLogging, "enable_unhandled_action_logging", bool, false) \
  X(UnhandledActionAllowlist, "unhandled_action_whitelist", Array, R"~(["com.tavrix.ad.action.received.jsLoaded","com.tavrix.ad.action.received.viewabilityChanged","com.tavrix.ad.action.received.visibilityChanged","com.tavrix.ad.action.received.updateActiveView","com.tavrix.ad.action.received.activeViewPingSent","com.tavrix.ad.action.received.instrument","com.tavrix.ad.action.received.getLocationInfo","com.tavrix.ad.action.received.nativeImpression","com.tavrix.ad.action.received.navigation","com.tavrix.ad.action.received.trackActiveViewUnit","com.tavrix.ad.action.received.customClose","com.tavrix.ad.action.received.refresh","com.tavrix.ad.action.received.delayPageLoaded","com.tavrix.ad.action.received.video.load","com.tavrix.ad.action.received.result","com.tavrix.ad.action.received.backButton","com.tavrix.ad.action.received.intercept","com.tavrix.ad.action.received.failed_to_prefetch"])~") \
  /* Remote configuration */ \
  X(RemoteConfigurationStaleTime, "tvxs:app_settings_stale_time", double, 7200) \
  X(ShouldStoreRemoteConfiguration, "store_cld", bool, true) \
  X(MaxSecsToWaitForCLDBeforeAdRequests, "max_cld_wait_secs", double, 0.0) \
  X(ShouldRefreshCLDOnExpiration, "refresh_cld_on_expiration", bool, true) \
  X(CLDShouldAllowAdapterCaching, "cld_cache_adapters", bool, false) \
  /* Native ads */ \
  X(VideoMaxLoadedPlayer, "video_max_loaded_player", int64_t, 10) \
  X(NativeAdHTMLURLString, "native_ad_html_url", std::string, url(tvx::kSettingsAdServerHost, "/mads/static/mad/sdk/native/production/native_ads.html")) \
  X(NativeAdContextRefreshInterval, "native_js_refresh_interval", double, 3600) \
  X(NativeAdImageDefaultImageScale, "native_image_default_scale", double, 1) \
  X(NativeAdImageAssetLoadTimeoutInterval, "native_image_asset_load_timeout_interval", double, 60.0) \
  X(NativeJSEnablePreprocessingSingleton, "enable_preprocessing_js_singleton", bool, false) \
  X(EnableNativeJSSingletonPreloading, "enable_native_js_preload", bool, false) \
  X(TrackViewNextRunloop, "track_view_next_runloop", bool, true) \
  X(NativeAdAttributionTextColorRGBNumber, "native_attribution_text_color_rgb", int64_t, 831182) \
  X(NativeAdAttributionBackgroundColorRGBNumber, "native_attribution_background_color_rgb", int64_t, 13421772) \
  X(ShouldEnableNativeAdValidator, "native_validator_enabled", bool, true) \
  X(EnableSimultaneousGestureRecognizers, "native_simultaneous_gesture_recognizer", bool, false) \
  X(RTBNativeImpressionMonitor, "native_rtb_impression_monitor", bool, true) \
  X(RTBCheckAssetViewability, "check_native_asset_viewability", bool, false) \
  X(PushTransitionPresentationDuration, "ad_choice_present_t", double, 4) \
  X(PushTransitionAnimationDuration, "ad_choice_animate_t", double, 1) \
  /* Test-ad labels and vendor identifier */ \
  X(APIDefinedTestDeviceEnabled, "tvxs:realTestRequest:enabled", bool, true) \
  X(WebViewTestAdLabelEnabled, "tvxs:webviewTestAdLabel:enabled", bool, true) \
  X(NativeTestAdLabelEnabled, "tvxs:nativeTestAdLabel:enabled", bool, true) \
  X(ReadVendorID, "read_vendor_id", bool, true) \
  X(AllowCachedIDFV, "mem_vendor_id", bool, true) \
  /* Ad inspector */ \
  X(ShouldInspectorStoreAdResponses, "inspector_store_responses", bool, true) \
  X(InspectorShouldCollectServerRequestInfo, "inspector_should_collect_server_request_info", bool, true) \
  X(InspectorShouldCollectServerResponseInfo, "inspector_should_collect_server_response_info", bool, true) \
  X(InspectorMaxAdResponseLogsLength, "inspector_max_ad_response_logs_length", int64_t, 20000000) \
  X(InspectorShouldIncludePlist, "inspector_should_include_plist", bool, false) \
  X(InspectorProtocolConformance, "inspector_protocol_conformance", Array, R"~(["TVXMediationAdapter","TVXCustomEventBanner","TVXCustomEventInterstitial","TVXCustomEventNativeAd"])~") \
  X(AdInspectorURLString, "inspector_url_string", std::string, url(tvx::kSettingsInspectorHost, "")) \
  X(InspectorShakeAccelerationThreshold, "inspector_shake_acceleration_threshold", double, 2.7) \
  X(InspectorShakeMaximumThreshold, "inspector_shake_timeout", double, 0.5) \
  X(InspectorShakeMinimumThreshold, "inspector_shake_minimum_threshold", double, 0.1) \
  X(InspectorShakeTarget, "inspector_shake_target", int64_t, 2) \
  X(InspectorAccelerometerUpdateInterval, "inspector_accelerometer_interval", double, 0.1) \
  X(InspectorFlickVelocityThreshold, "inspector_flick_velocity_threshold", double, 15) \
  X(InspectorFlickMaximumThreshold, "inspector_flick_timeout", double, 0.5) \
  X(InspectorFlickMinimumThreshold, "inspector_flick_minimum_threshold", double, 0.1) \
  X(InspectorFlickTarget, "inspector_flick_target", int64_t, 2) \
  X(InspectorGyroscopeUpdateInterval, "inspector_gyroscope_interval", double, 0.1) \
  X(InspectorEnabledFromDebugMenu, "inspector_enabled_debug_menu", bool, true) \
  X(InspectorErrorAlertTitle, "inspector_error_alert_title", std::string, "Ad Inspector Error") \
  X(InspectorErrorAlertConfirmationButtonTitle, "inspector_error_alert_confirm_button_title", std::string, "OK") \
  X(InspectorAllowlistedSQLStorageKeys, "inspector_allowlisted_ios_sql_storage_keys", Array, "[]") \
  X(InspectorAllowlistedUserDefaultsKeys, "inspector_allowlisted_ios_user_defaults_keys", Array, "[]") \
  /* Out-of-context tester layout */ \
  X(OOCTNativeAdMediaAspectRatio, "ooct_native_ad_media_aspect_ratio", double, 4) \
  X(OOCTNativeAdViewCompressionResistancePriorityForBodyText, "ooct_native_ad_view_compression_resistance_priority_for_body_text", double, 760.0) \
  X(OOCTNativeAdViewCompressionResistancePriorityForHeadlineText, "ooct_native_ad_view_compression_resistance_priority_for_headline_text", double, 770.0) \
  X(OOCTNativeAdViewCompressionResistancePriorityForMediaView, "ooct_native_ad_view_compression_resistance_priority_for_media_view", double, 740.0) \
  X(OOCTNativeAdViewBorderWidth, "ooct_native_ad_view_border_width", double, 1.5) \
  X(OOCTNativeAdViewCornerRadius, "ooct_native_ad_view_corner_radius", double, 12) \
  X(OOCTNativeAdViewMediaViewMaximumSize, "ooct_native_ad_view_media_view_maximum_size", double, 400) \
  X(OOCTNativeAdViewMediaViewMinimumSize, "ooct_native_ad_view_media_view_minimum_size", double, 120) \
  X(OOCTNativeAdViewNumberOfLinesForBodyText, "ooct_native_ad_view_number_of_lines_for_body_text", int64_t, 5) \
  X(OOCTNativeAdViewNumberOfLinesForHeadlineText, "ooct_native_ad_view_number_of_lines_for_headline_text", int64_t, 3) \
  X(OOCTNativeAdViewSpacingForMainStackView, "ooct_native_ad_view_spacing_for_main_stack_view", double, 10) \
  X(OOCTNativeAdViewSpacingForMinorStackViews, "ooct_native_ad_view_spacing_for_minor_stack_views", double, 0) \
  X(OOCTNativeAdViewTextFontMinimumScaleFactor, "ooct_native_ad_view_text_minimum_scale_factor", double, 0.5) \
  X(OOCTNativeAdViewTextFontName, "ooct_native_ad_view_text_font_name", std::string, "AvenirNext-Medium") \
  X(OOCTNativeAdViewTextFontSize, "ooct_native_ad_view_text_font_size", double, 13) \
  X(OOCTNativeAdViewTextToDisplayWhenEmpty, "ooct_native_ad_view_text_when_empty", std::string, "<Empty>") \
  X(OOCTNativeAdViewTitleFontName, "ooct_native_ad_view_title_font_name", std::string, "AvenirNext-Medium") \
  X(OOCTNativeAdViewTitleFontSize, "ooct_native_ad_view_title_font_size", double, 12) \
  X(OOCTNativeAdViewTitleForBody, "ooct_native_ad_view_title_for_body", std::string, "Body") \
  X(OOCTNativeAdViewTitleForHeadline, "ooct_native_ad_view_title_for_headline", std::string, "Headline") \
  X(OOCTNativeAdViewTitleForMediaView, "ooct_native_ad_view_title_for_media_view", std::string, "Media View") \
  X(OOCTNativeAdViewToCloseButtonMargin, "ooct_native_ad_view_to_close_button_margin", double, 10) \
  X(OOCTNativeAdViewToMainStackViewMargin, "ooct_native_ad_view_to_main_stack_view_margin", double, 15) \
  X(OOCTNativeAdViewToScreenEdgeMargin, "ooct_native_ad_view_to_screen_edge_margin", double, 15) \
  /* Native video, media content and close padding */ \
  X(MediaContentVideoSupportURL, "native_ad_video_support_url", std::string, url(tvx::kSettingsVideoLoaderHost, "/morvik/sdkloader/native_video.html")) \
  X(MediaContentLoadTimeoutInterval, "media_content_load_timeout_sec", double, 10) \
  X(CloseButtonPaddingWidth, "close_padding_w", double, 20) \
  X(CloseButtonPaddingHeight, "close_padding_h", double, 20) \
  /* Mediation */ \
  X(AdapterClassNames, "adapter_class_names", Array, R"~(["TVXMediationAdapterAdColony","TVXMediationAdapterAppLovin","TVXMediationAdapterChartboost","TVXMediationAdapterFacebook","TVXMediationAdapterFyber","TVXMediationAdapterIMobile","TVXMediationAdapterInMobi","TVXMediationAdapterIronSource","TVXMediationAdapterLine","TVXMediationAdapterMaio","TVXMediationAdapterMintegral","TVXMediationAdapterNend","TVXMediationAdapterMyTarget","TVXMediationAdapterVungle","TVXMediationAdapterUnity"])~") \
  X(ShouldContainAdSourceInstanceNameAndID, "should_contain_ad_source_instance_name_and_id", bool, true) \
  X(RTBMediationEnabled, "tvxs:rtb_mediation_enabled", bool, true) \
  X(AppWideMediationAdaptersEnabled, "tvxs:esp_mediation_enabled", bool, true) \
  X(RTBAdapterSignalCollectionTimeout, "tvxs:rtb_signal_timeout", double, 1) \
  X(IncludeAdapterErrorCodeInStatistics, "tvxs:include_adapter_error_code_in_statistics", bool, true) \
  X(EnableAdapterPresentationErrors, "enable_adapter_invalidation", bool, true) \
  X(EnableAdapterFailsToInstantiateErrors, "enable_adapter_fails_to_instantiate_errors", bool, true) \
  /* Open Measurement and App Store */ \
  X(OMIDEnabled, "tvxs:omid:enabled", bool, true) \
  X(OMIDWebviewAttachToViewHierarchy, "tvxs:omid:attach_to_hierarchy:enabled", bool, true) \
  X(OMIDNativeWebViewTimeoutInterval, "tvxs:omid:native_timeout", double, 10) \
  X(OMIDWebViewDeallocateTimeoutInterval, "tvxs:omid:webview_deallocate_timeout", double, 1) \
  X(OMIDUseMediaTypeForNative, "tvxs:omid_use_media_type_for_native:enabled", bool, false) \
  X(EnableVisibilityMediaControl, "media_vis_control", bool, false) \
  X(NotifyAppStoreCloseOnBeingDismissed, "notify_app_store_close_being_dismissed", bool, true) \
  /* User-defaults forwarding and early networking */ \
  X(ForwardedUserDefaults, "tvxs:fwd_ud", Array, R"~(["personalized_ad_status","IABConsent_CMPPresent","IABConsent_SubjectToGDPR","IABConsent_ConsentString","IABConsent_ParsedPurposeConsents","IABConsent_ParsedVendorConsents","IABTCF_TCString","IABTCF_CmpSdkID","IABTCF_gdprApplies","IABTCF_PolicyVersion","IABTCF_PurposeConsents","IABTCF_AddtlConsent","IABUSPrivacy_String","tvx_rdp","tvx_has_consent_for_cookies","IABGPP_HDR_GppString","IABGPP_GppSID","UPTC_UptcString"])~") \
  X(ForwardUserDefaultsToCLD, "fwd_to_cld", bool, false) \
  X(LogsForwardedUserDefaults, "log_fwd_ud", Dictionary, "{}") \
  X(VrqForwardedUserDefaults, "tvxs:vrq_fwd_ud", Dictionary, R"~({"IABTCF_TCString":"tcString","IABTCF_CmpSdkID":"cmpSdkId","IABTCF_gdprApplies":"gdprApplies","IABUSPrivacy_String":"usPrivacy"})~") \
  X(AllowNetworkTrafficBeforeSDKInitialized, "allow_early_networking_before_init", bool, false) \
  /* Close button and public-API logging */ \
  X(CloseButtonTapSizeWidth, "close_button_tap_size_width", double, 32) \
  X(CloseButtonTapSizeHeight, "close_button_tap_size_height", double, 32) \
  X(CloseButtonPosition, "close_button_position", int64_t, 2) \
  X(CloseButtonEnabledWhileInvisible, "close_button_invis", bool, false) \
  X(CloseButtonColor, "close_button_color", int64_t, 3) \
  X(APILoggingRatio, "api_logging_ratio", double, 0) \
  /* Publisher web-view signals */ \
  X(PAWRegisterWebViewEnabled, "paw:register_web_view:enabled", bool, true) \
  X(PAWEarlyInit, "paw:early_init:enabled", bool, true) \
  X(PAWSignalCacheRefreshIntervalSuccess, "paw:signal_cache_ttl:success", double, 0) \
  X(PAWSignalCacheRefreshIntervalFailure, "paw:signal_cache_ttl:fail", double, 0) \
  X(PAWSignalCacheTimeout, "paw:signal_cache_timeout", double, 10) \
  X(PAWAppLevelSignalsScript, "paw:app_level_signals_script", std::string, script(kAppLevelSignalsScriptIndex)) \
  X(PAWAppLevelSignalsEnabled, "paw:app_level_signals_enabled", bool, false) \
  X(PAWAppLevelSignalsExperimentIDsAllowList, "paw:app_level_signals_experiment_ids_allow_list", Array, "[]") \
  /* Query info */ \
  X(QueryInfoCollectionCapacity, "query_info_collection_capacity", int64_t, 1000) \
  X(QueryInfoTTLInSeconds, "query_info_ttl", double, 3600) \
  X(ShouldSDKStoreQueryInfos, "should_store_queryinfos", bool, true) \
  X(UpdateAdaptersRequesterTypeAllowlist, "update_adapters_requester_type_allow_list", Array, R"~(["requester_type_8"])~") \
  /* Asynchronous script calls */ \
  X(SCARUseAsyncJavascriptFunction, "scar_signals_async_js", bool, true) \
  X(BuildAdURLAsyncJavascriptFunction, "ad_url_async_js", bool, false) \
  X(NormalizeResponseAsyncJavascriptFunction, "normalize_async_js", bool, false) \
  X(UpdateCacheAsyncJavascriptFunction, "cache_async_js", bool, false) \
  X(FetchCLDAsyncJavascriptFunction, "cld_async_js", bool, false) \
  X(PostVQMLogsAsyncJavascriptFunction, "vqm_async_js", bool, false) \
  X(SDKCoreConstantsAsyncJavascriptFunction, "constants_async_js", bool, false) \
  X(PreProcessNativeAsyncJavascriptFunction, "preprocess_native_async_js", bool, false) \
  X(NativeImpressionAsyncJavascriptFunction, "native_imp_async_js", bool, false) \
  X(NativeClickAsyncJavascriptFunction, "native_click_async_js", bool, false) \
  X(CustomNativeImpressionAsyncJavascriptFunction, "custom_native_imp_async_js", bool, false) \
  X(CustomNativeClickAsyncJavascriptFunction, "custom_native_click_async_js", bool, false) \
  X(UpdateActiveViewAsyncJavascriptFunction, "active_view_async_js", bool, false) \
  X(NumberOfMaxConcurrentOperationForGeneratingSignals, "number_of_max_concurrent_operation_for_generating_signals", int64_t, 1) \
  /* Active view, cached orientation and safe area, player buffer */ \
  X(EnableActiveViewAudioSignals, "enable_active_view_audio_signals", bool, false) \
  X(ActiveViewShouldCheckStatusBeforeUpdate, "active_view_should_check_status_before_update", bool, true) \
  X(EnableActiveViewUpdatesWithNoChanges, "active_view_update_with_no_changes", bool, true) \
  X(ViewVisibilityMonitorShouldCheckBackgroundState, "visibility_monitor_should_check_background_state", bool, true) \
  X(ApplicationPerformanceMetricsCollectionProbability, "app_metrics_collection_probability", double, 0) \
  X(ApplicationPerformanceMetricsInterval, "app_metrics_interval", double, 0) \
  X(ShouldUseCachedInterfaceOrientation, "should_use_cached_orientation", bool, true) \
  X(ShouldUseCachedSafeAreaInsets, "should_use_cached_safe_area", bool, false) \
  X(EnableAssetLoadingVideoPlayerItemMaxBufferInBytes, "enable_asset_loading_video_plaer_item_max_buffer_in_bytes", bool, true) \
  /* Test knobs and buffered pings */ \
  X(GlobalMemoryBufferSize, "tvxs:memory_global", int64_t, 0) \
  X(MemoryBufferSizePerAd, "tvxs:memory_per_ad", int64_t, 0) \
  X(AdditionalMainThreadCPUTimePerInterval, "tvxs:time_per_interval", double, 0) \
  X(MainThreadCPUTimeInterval, "tvxs:cpu_time_interval", double, 0) \
  X(AdditionalLoadTimePerAd, "tvxs:time_per_ad", double, 0) \
  X(OfflineBufferedPingsTTLInSeconds, "tvxs:offline_buffered_pings_ttl", double, 259200)

namespace tvx::settings {
// Turns one table row into one constant. The DeeplinkPlusEnabled row becomes inline constexpr
// ::tvx::SettingKey<bool> DeeplinkPlusEnabled{"deeplinkplus_enabled"}. The value parameter is not
// used in the expansion, so defaults such as script(kResizeScript) or url(host, path) need no
// declarations here, and a default that does not fit its type goes unnoticed at this point. Commas
// in a default are harmless inside parentheses or a string literal, raw ones included; a bare
// comma would split the row into too many arguments.
#define TVX_SETTINGS_TYPED_KEY(name, text, type, value) inline constexpr ::tvx::SettingKey<type> name{text};
// Expands the whole table, so a new row gets its constant without further work here. Two rows with
// the same Name fail to compile as a redefinition, but two with the same key text compile and
// become two constants for one setting. The text is what identifies a setting and may differ from
// the Name: AllowlistedURLSchemes reads "whitelisted_url_schemes". The type column decides the
// constant's type even when the text looks numeric: DroppedFrameInterval has the default "1" and
// is a std::string key. Rows are joined by backslashes, so notes between them must be block
// comments; a line comment would swallow the rows after it.
TVX_SETTINGS_KEYS(TVX_SETTINGS_TYPED_KEY)
#undef TVX_SETTINGS_TYPED_KEY
}  // namespace tvx::settings
