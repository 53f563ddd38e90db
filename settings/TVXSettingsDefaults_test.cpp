/*
 * Tests the built defaults from three sides: against a hand-written table of keys, kinds and
 * values, against the key declarations themselves, and by pattern for URLs and scripts. Each test
 * builds its own dictionary with TVXSettingsDefaults, so no state passes between them and they can
 * run in any order. The script test also follows the compressed bytes back to the text in the
 * dictionary. The last test covers the placeholder replacement on its own, without the defaults. A
 * changed default normally needs a matching change here.
 */
#include "settings/TVXSettingsDefaults.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <type_traits>

#include "foundation/TVXInflation.h"
#include "foundation/TVXSettingsKeys.h"
#include "settings/TVXSettingsCompression.h"

namespace {

// The kind a default must have in the dictionary, which is stricter than the type its key is read
// as. JSON stands for arrays and dictionaries, which the dictionary holds as strings of JSON text.
enum Kind { Bool, Integer, Double, String, JSON };

// One row of the expected table. Values are written as text so that rows of different kinds fit
// one type; the test turns the text back according to kind.
struct Expected {
  // The key constant from the header. It is listed beside the written-out key so that the test can
  // prove the two agree.
  const char* constant;
  // The key text written out by hand. A renamed key in the declarations therefore fails here
  // instead of changing both sides at once.
  const char* key;
  // Selects both the type test and the way value is read. For a number it records how the default
  // was declared: an interval declared as 10 is Integer, one declared as 1.0 is Double.
  Kind kind;
  const char* value;  // "1"/"0" for booleans, decimal text for numbers, the text or JSON otherwise
};

// Every default with a literal value; URLs and scripts are checked by the tests below.
const Expected kExpected[] = {
      {TVXSettingsKeyMorvikAdUnitIDRegexPattern, "morvik_ad_unit_id_regex_pattern", String, R"~(^(vt-app-pid-[a-zA-Z0-9\-]+)/([a-zA-Z0-9_\-]+)(/.*)?$)~"},
      {TVXSettingsKeyMaxAdContentRating, "max_ad_content_rating", String, ""},
      {TVXSettingsKeyDeeplinkPlusEnabled, "deeplinkplus_enabled", Bool, "1"},
      {TVXSettingsKeyForceLoadInWebViewDelay, "force_web_view_load", Double, "0.15"},
      {TVXSettingsKeySuppressIncrementalRendering, "suppress_incremental_rendering", Bool, "1"},
      {TVXSettingsKeyExperimentIDs, "experiment_ids", String, "[]"},
      {TVXSettingsKeyEnableInterstitialImpressionOnPresent, "interstitial_impression_on_present", Bool, "0"},
      {TVXSettingsKeyEnableAdPresentationErrors, "enable_present_errors", Bool, "1"},
      {TVXSettingsKeyBlockStackedInterstitialAndRewardedAds, "block_stack_ri", Bool, "0"},
      {TVXSettingsKeyBlockStackedAppOpenAds, "block_stack_a", Bool, "0"},
      {TVXSettingsKeyAllowStackedPresentationOnTopOfExpandedBannerAds, "allow_stack_bn", Bool, "0"},
      {TVXSettingsKeyNilOutRewardedObserverWhileAdDismissed, "nil_rewarded_observer_on_dismiss", Bool, "1"},
      {TVXSettingsKeyNilOutFullscreenViewControllerWhileAdDismissed, "nil_fullscreen_view_controller_on_dismiss", Bool, "1"},
      {TVXSettingsKeyShouldCheckApplicationOrientationAtPresentation, "check_orientation_at_presentation", Bool, "1"},
      {TVXSettingsKeyShouldDisableAutorotateWhenOrientationNotSupported, "disable_autorotate_orientation_not_supported", Bool, "0"},
      {TVXSettingsKeyShouldForceOrientationWhenMultipleScenesUnsupported, "force_orientation_no_multiscene", Bool, "0"},
      {TVXSettingsKeySDKCoreCapabilities, "tvxs:sdk_core_constants:caps", String, "omidEnabled"},
      {TVXSettingsKeyMediatedBannerWidthMinimumFillRatio, "med_ban_w_r", Double, "0.5"},
      {TVXSettingsKeyMediatedBannerHeightMinimumFillRatio, "med_ban_h_r", Double, "0.7"},
      {TVXSettingsKeyEnableSearchBannerExperimentIDs, "enable_vrq_exp_ids", Bool, "1"},
      {TVXSettingsKeyBlockClickFromMRAIDResize, "block_click_mraid_resize", Bool, "1"},
      {TVXSettingsKeyShouldDismissPresentersAfterClickEvent, "close_after_click", Bool, "0"},
      {TVXSettingsKeyBlockDismissalWhileIsBeingDismissed, "check_being_dismissed", Bool, "1"},
      {TVXSettingsKeySKOverlayWindowName, "overlay_window_name", String, ""},
      {TVXSettingsKeySKOverlayTouchToBackgroundMaxTimeInterval, "overlay_touch_to_bg_max_time", Integer, "0"},
      {TVXSettingsKeySKOverlayTouchToDismissMinTimeInterval, "overlay_touch_to_dismiss_min_time", Integer, "0"},
      {TVXSettingsKeyBrowserPresentationStyle, "browser_presentation_style", Integer, "0"},
      {TVXSettingsKeyAdViewControllerPresentationStyle, "ad_view_controller_presentation_style", Integer, "0"},
      {TVXSettingsKeyDebugOptionsPresentationStyle, "debug_presentation_style", Integer, "0"},
      {TVXSettingsKeySearchAdsWebViewConfiguration, "vrq_wv_config", JSON, R"~({"enable_vmsg_script_handler":1})~"},
      {TVXSettingsKeySDKCoreWebViewConfiguration, "sdk_core_wv_config", JSON, R"~({"enable_vmsg_script_handler":1})~"},
      {TVXSettingsKeyBannerWebViewConfiguration, "banner_wv_config", JSON, R"~({"enable_vmsg_script_handler":1})~"},
      {TVXSettingsKeyInterstitialWebViewConfiguration, "interstitial_wv_config", JSON, R"~({"enable_vmsg_script_handler":1})~"},
      {TVXSettingsKeyNativePreprocessorWebViewConfiguration, "native_preprocess_wv_config", JSON, R"~({"enable_vmsg_script_handler":1})~"},
      {TVXSettingsKeyNativeOverlayWebViewConfiguration, "native_overlay_wv_config", JSON, R"~({"enable_vmsg_script_handler":1})~"},
      {TVXSettingsKeyNativeMediaWebViewConfiguration, "native_media_wv_config", JSON, R"~({"enable_vmsg_script_handler":1})~"},
      {TVXSettingsKeyBrowserWebViewConfiguration, "browser_wv_config", JSON, R"~({"media_types_action":-1,"data_detector_types":-1})~"},
      {TVXSettingsKeyAdInspectorWebViewConfiguration, "inspector_wv_config", JSON, "{}"},
      {TVXSettingsKeyExpandedWebViewConfiguration, "expand_wv_config", JSON, "{}"},
      {TVXSettingsKeyOMIDWebViewConfiguration, "omid_wv_config", JSON, "{}"},
      {TVXSettingsKeyWebAdViewMaxQueuedScripts, "wv_max_queued_scripts", Integer, "20"},
      {TVXSettingsKeyMaxCreativeHTMLBytes, "max_creative_html_bytes", Integer, "5242880"},
      {TVXSettingsKeyHiddenPlaceholderWindowEnabled, "tvxs:hidden_placeholder_window:enabled", Bool, "1"},
      {TVXSettingsKeyAdViewPlaceholderViewEnabled, "ad_placeholder_enabled", Bool, "1"},
      {TVXSettingsKeyUseSceneBasedMainWindow, "scene_main_window", Bool, "0"},
      {TVXSettingsKeyRespectWebViewURLCancelledErrors, "use_cancelled_url_error", Bool, "0"},
      {TVXSettingsKeyAdKeyParentViewCount, "ad_key_parent_view_count", Integer, "20"},
      {TVXSettingsKeyBrowserProgressBarHeight, "browser_progress_bar_height", Double, "2.5"},
      {TVXSettingsKeyBrowserDoneButtonTitle, "browser_done_button_title", String, "Done"},
      {TVXSettingsKeyBrowserHeaderViewProgressViewAccessibilityLabel, "browser_progress_view_accessibility_label", String, "Progress Bar"},
      {TVXSettingsKeyBrowserHeaderViewDoneButtonAccessibilityLabel, "browser_done_button_accessibility_label", String, "Done"},
      {TVXSettingsKeyBrowserHeaderViewRefreshButtonAccessibilityLabel, "browser_refresh_button_accessibility_label", String, "Refresh"},
      {TVXSettingsKeyBrowserHeaderViewStopButtonAccessibilityLabel, "browser_stop_button_accessibility_label", String, "Stop Loading"},
      {TVXSettingsKeyBrowserToolbarIconWidth, "browser_toolbar_icon_width", Integer, "22"},
      {TVXSettingsKeyBrowserFooterViewBackButtonAccessibilityLabel, "browser_back_button_accessibility_label", String, "Back"},
      {TVXSettingsKeyBrowserFooterViewForwardButtonAccessibilityLabel, "browser_forward_button_accessibility_label", String, "Forward"},
      {TVXSettingsKeyBrowserFooterViewShareButtonAccessibilityLabel, "browser_share_button_accessibility_label", String, "Share"},
      {TVXSettingsKeyWebViewInspectable, "wv_inspectable", Bool, "0"},
      {TVXSettingsKeyWebViewCreativeScriptTimeLimit, "wv_creative_script_time_limit", Double, "1"},
      {TVXSettingsKeyMinimumDebugGesturePressDuration, "tvxs:minimum_debug_gesture_press_duration", Integer, "2"},
      {TVXSettingsKeyMaximumDebugGesturAxisThreshold, "maximum_debug_gesture_axis_threshold", Integer, "5"},
      {TVXSettingsKeyMaximumDebugGesturePressInterval, "maximum_debug_gesture_press_interval", Integer, "1"},
      {TVXSettingsKeyEnableAdInspectorControlsOnDebugMenu, "inspector_controls_in_debug_menu", Bool, "1"},
      {TVXSettingsKeyIncludeIDFAAndLATInGestureSignals, "tvxs:rdiim_signal", Bool, "0"},
      {TVXSettingsKeyEnableIDFAAndLATSignals, "tvxs:idfa_lat_in_adrequest:enabled", Bool, "1"},
      {TVXSettingsKeyDisableIDFAWhenUnconsented, "disable_device_unc", Bool, "1"},
      {TVXSettingsKeyEnableIDFV, "idfv_in_adrequest_enabled", Bool, "1"},
      {TVXSettingsKeyEnablePerAppIdentifier, "enable_pauid", Bool, "1"},
      {TVXSettingsKeyEnablePerAppIdentifierV2, "enable_pauid_v2", Bool, "1"},
      {TVXSettingsKeyPerAppIdentifierTTL, "pauid_ttl", Integer, "2505600"},
      {TVXSettingsKeyPerAppIdentifierV2TTL, "pauid_ttl_v2", Integer, "33696000"},
      {TVXSettingsKeyQualitySessionTimeoutInSeconds, "tvxs:app_activity_tracker:app_session_timeout_sec", Integer, "300"},
      {TVXSettingsKeyQualitySessionPersistsAcrossAppSessions, "persist_session_app_closure", Bool, "0"},
      {TVXSettingsKeyStoreKitCanMakePurchasesEnabled, "tvxs:store:cmp", Bool, "0"},
      {TVXSettingsKeyMemoryUtilizationRefreshInterval, "tvxs:memory_pressure_interval", Integer, "1"},
      {TVXSettingsKeyStorageCapacitySignalsEnabled, "tvxs:send_available_disk_space:enabled", Bool, "0"},
      {TVXSettingsKeyViewSignalsEnabled, "view_signals_enabled", Bool, "1"},
      {TVXSettingsKeyNativeViewSignalsEnabled, "native_view_signals_enabled", Bool, "1"},
      {TVXSettingsKeyGestureSignalsViewAPIsEnabled, "gesture_view_api_enabled", Bool, "1"},
      {TVXSettingsKeyIncludeLocalizedPlistInSignals, "local_plist_enabled", Bool, "1"},
      {TVXSettingsKeyAppendSpamSignalWithoutAi, "enable_spam_signals_without_ai", Bool, "1"},
      {TVXSettingsKeyAppendSpamSignalsToBrowserClicks, "enable_browser_gesture_clicks", Bool, "1"},
      {TVXSettingsKeyAppendSpamSignalsToSVCClicks, "enable_svc_gesture_clicks", Bool, "1"},
      {TVXSettingsKeyCorvaneFlags, "gesture_flags", JSON, R"~({"key_1":false})~"},
      {TVXSettingsKeyMaxCachedAdUnitStatistics, "max_ad_unit_stats", Integer, "300"},
      {TVXSettingsKeyMaxCachedClickStatistics, "max_click_stats_per_ad_unit", Integer, "10"},
      {TVXSettingsKeyEnableBatterySignals, "enable_bty_stats", Bool, "0"},
      {TVXSettingsKeyEnableBatteryMonitoring, "enable_bty_mon", Bool, "1"},
      {TVXSettingsKeyEnableAppDistributorSignals, "enable_app_distrib", Bool, "1"},
      {TVXSettingsKeyEnableDiskSpaceSignals, "enable_disk_signals", Bool, "0"},
      {TVXSettingsKeyValidateLinkedDeviceOnSDKInit, "validate_debug_device_on_init", Bool, "1"},
      {TVXSettingsKeyEnableInAppPreview, "enable_in_app_preview", Bool, "1"},
      {TVXSettingsKeyEnableDebugSignal, "enable_debug_signals", Bool, "1"},
      {TVXSettingsKeySDKAllowsVerboseLogging, "tvx:network_logger:allowed", Bool, "1"},
      {TVXSettingsKeyPublisherEnabledVerboseLogging, "verbose_logging", Bool, "0"},
      {TVXSettingsKeyConsoleEventLoggingEnabled, "tvx:console_event_logging:enabled", Bool, "0"},
      {TVXSettingsKeyVerboseLoggingMaxLineLength, "tvx:network_logger:max_line_length", Integer, "985"},
      {TVXSettingsKeyVerboseLoggingInitialMessage, "tvx:network_logger:initial_message", String, "QRX Debug BEGIN"},
      {TVXSettingsKeyVerboseLoggingPrefix, "tvx:network_logger:prefix", String, "QRX Debug CONTENT: "},
      {TVXSettingsKeyVerboseLoggingFinalMessage, "tvx:network_logger:final_message", String, "QRX Debug FINISH"},
      {TVXSettingsKeyVerboseLoggingExcludedHeaders, "tvx:network_logger:excluded_headers", String, "cookie:set-cookie"},
      {TVXSettingsKeySafeBrowsingReportMaxResourceBodySize, "sb_resource_body_cap", String, "1048576"},
      {TVXSettingsKeyDroppedFrameInterval, "tvxs:dropped_frame_interval", String, "1"},
      {TVXSettingsKeyJavaScriptTimeoutInterval, "jsti", Integer, "10"},
      {TVXSettingsKeyMRAIDRedirectScriptMainFrameOnly, "mraid_redirect_main_frame_only", Bool, "0"},
      {TVXSettingsKeyDisableWKWebViewTouchCalloutScript, "wk_touch_callout_script", String, "document.body.style.webkitTouchCallout='none';"},
      {TVXSettingsKeyEnableWKWebViewIFrameDidFinishLoad, "wk_iframe_load", Bool, "0"},
      {TVXSettingsKeyPreferredWKContentMode, "preferred_content_mode", Integer, "0"},
      {TVXSettingsKeyCustomUserAgent, "custom_user_agent", String, ""},
      {TVXSettingsKeyEnableRadioAccessSignals, "enable_radio_signals", Bool, "1"},
      {TVXSettingsKeyEnableServiceRadioAccessSignals, "enable_service_signals", Bool, "0"},
      {TVXSettingsKeyEnableNetworkPathMonitor, "enable_network_path_monitor", Bool, "1"},
      {TVXSettingsKeyURLSessionUserAgent, "session_user_agent", String, ""},
      {TVXSettingsKeyEnableNSURLComponentsQueryParsing, "components_query_parsing", Bool, "1"},
      {TVXSettingsKeyEnableWebViewResizeNotificationScript, "enable_wv_resize_script", Bool, "1"},
      {TVXSettingsKeySDKCoreLoadTimeoutInterval, "sclti", Integer, "30"},
      {TVXSettingsKeyActiveViewUntrackTimeoutInterval, "active_view_untrack_ti", Integer, "30"},
      {TVXSettingsKeySDKCoreFetchAppSettingsTimeoutInterval, "scfasti", Integer, "120"},
      {TVXSettingsKeyEnableSDKCoreSSLVerification, "jw_handling_enabled", Bool, "1"},
      {TVXSettingsKeySDKCoreUseURLSession, "sdk_core_url_session", Bool, "0"},
      {TVXSettingsKeySDKCoreTimestampMaxAge, "sdk_core_signataure_max_age", Integer, "172800"},
      {TVXSettingsKeySDKCoreRefreshInterval, "sdk_core_refresh_interval", Integer, "3600"},
      {TVXSettingsKeyMinimumSDKCoreRetryInterval, "sdk_core_min_retry_interval", Integer, "600"},
      {TVXSettingsKeyTimeoutsBeforeSDKCoreRefresh, "sdk_core_refresh_timeout_count", Integer, "0"},
      {TVXSettingsKeySDKCoreLoadIgnoreCache, "sdk_core_ignore_cache", Bool, "1"},
      {TVXSettingsKeyEarlyActivitiesAlwaysLoadSDKCore, "early_activities_always_load_sdk_core", Bool, "1"},
      {TVXSettingsKeySDKCoreExtraQueryParameters, "sdk_core_query_params", JSON, "{}"},
      {TVXSettingsKeyMRAIDVersion, "tvx:mraid:version", String, "3.0"},
      {TVXSettingsKeyMRAIDResizeOverlayAnimationDuration, "mraid_resize_animation_duration", Integer, "0"},
      {TVXSettingsKeyMRAIDResizeOrientationChangeAnimationDuration, "resize_orientation_animation_duration", Double, "0.3"},
      {TVXSettingsKeyMRAIDPositionUpdateInterval, "mraid_position_update_interval", Double, "0.4"},
      {TVXSettingsKeyApplicationSupportsSplitScreen, "application_supports_split_screen", Bool, "0"},
      {TVXSettingsKeyShowLandingPageInSafariViewController, "show_landing_page_in_custom_browser", Bool, "0"},
      {TVXSettingsKeyBlockConcurrentOpenActions, "block_concurrent_open", Bool, "1"},
      {TVXSettingsKeySafariViewControllerSupportedSchemes, "tvxs:safariviewcontroller_supported_schemes", JSON, R"~(["http","https"])~"},
      {TVXSettingsKeyHandleInAppBrowserClicks, "iab_handle_clicks", Bool, "1"},
      {TVXSettingsKeyAllowlistedURLSchemes, "whitelisted_url_schemes", JSON, R"~(["deeplink+","sms","mailto","passback"])~"},
      {TVXSettingsKeyDelayPageCloseTimeout, "delay_page_close_timeout", Integer, "10"},
      {TVXSettingsKeyPresentationShouldFailAfterMRAIDUnloadEnabled, "tvxs:mraid_unload_before_presentation:enabled", Bool, "1"},
      {TVXSettingsKeyEnableDynamicFluidContentSize, "enable_dynamic_content_size", Bool, "1"},
      {TVXSettingsKeyDefaultRefreshInterval, "refresh_interval", Integer, "60"},
      {TVXSettingsKeyCrashReportGen204Identifier, "cr:identifier", String, "pelk-apps-report-exception"},
      {TVXSettingsKeyCrashReportMaximumCallStackLength, "cr:max_stack", Integer, "600"},
      {TVXSettingsKeyCrashReportSDKRelatedSymbolPatterns, "cr:symbol_patterns", String, "TVX,TVP,vxl_,CNS"},
      {TVXSettingsKeyCrashReportOnlySDKRelatedIssues, "cr:sdk_only", Bool, "0"},
      {TVXSettingsKeyCrashReportReportingEnabled, "cr:should_report", Bool, "0"},
      {TVXSettingsKeyCrashReportHandlingEnabled, "cr:should_handle", Bool, "1"},
      {TVXSettingsKeyCrashReportShouldInitializeHandlers, "cr:should_init_handlers", Bool, "1"},
      {TVXSettingsKeyCrashReportEnableActivePRXQueryIDs, "cr:should_log_query_ids", Bool, "1"},
      {TVXSettingsKeyCrashReportShouldSendSymbols, "cr:should_report_with_symbols", Bool, "1"},
      {TVXSettingsKeyCrashesWithoutFlagsBeforeReset, "cld:crashes_needed_before_clearing", Integer, "0"},
      {TVXSettingsKeyAppSessionsWithoutFlagsBeforeReset, "sessions_without_flags_before_reset", Integer, "0"},
      {TVXSettingsKeyAppSessionsWithUnfinishedAppLifeCycleBeforeReset, "sessions_without_close_before_reset", Integer, "0"},
      {TVXSettingsKeyUseFallbackURLIfInAppStoreWasDismissed, "fallback_if_iap_dismissed", Bool, "0"},
      {TVXSettingsKeyPublisherUnmutedVideoAudioCategoryControlEnabled, "pub_unmuted_av_control_enabled", Bool, "1"},
      {TVXSettingsKeyUpdateAudioSessionControlEnabled, "update_audio_session_control_enabled", Bool, "1"},
      {TVXSettingsKeyAudioSessionDeactivationEnabled, "audio_session_deactivation_enabled", Bool, "0"},
      {TVXSettingsKeyAudioSignalsCacheDuration, "audio_cache_time", Integer, "0"},
      {TVXSettingsKeyVideoPeriodicIntervalNumerator, "video_cmt_num", Integer, "1"},
      {TVXSettingsKeyVideoPeriodicIntervalDenominator, "video_cmt_den", Integer, "4"},
      {TVXSettingsKeyAdapterInitializerShouldSetUpAdapters, "tvxs:adapter_init:enabled", Bool, "1"},
      {TVXSettingsKeyAdapterInitializationTimeout, "tvxs:adapter_init:timeout", Integer, "30"},
      {TVXSettingsKeyAdapterInitializationConfigurationTimeout, "tvxs:adapter_init:cld_timeout", Integer, "10"},
      {TVXSettingsKeyAdapterInitializationShouldCollectMetrics, "tvxs:adapter_init:collect_metrics", Bool, "0"},
      {TVXSettingsKeyAdapterInitializationMetricsInterval, "tvxs:adapter_init:metrics_interval", Integer, "30"},
      {TVXSettingsKeySAIEnabled, "tvxs:sai:enabled", Bool, "1"},
      {TVXSettingsKeySAIFullScreenAdNameEnabled, "tvxs:sai:interstitial_screen_enabled", Bool, "1"},
      {TVXSettingsKeySAIAdRewardEventEnabled, "tvxs:sai:enable_ad_reward_event", Bool, "1"},
      {TVXSettingsKeySAIUseAllNimbraParams, "tvxs:sai:use_all_nimbra_params", Bool, "0"},
      {TVXSettingsKeyDefaultPrivacyConfiguration, "default_pr_config", JSON, R"~({"ad_storage":"denied","analytics_storage":"denied","tvx_idless":"1"})~"},
      {TVXSettingsKeyAppMeasurementConfigurationUserDefaultsArray, "prefs_config_defaults_array", JSON, R"~(["IABTCF_PurposeConsents"])~"},
      {TVXSettingsKeyCheckForUserDefaultsChangeOnAppStart, "defaults_on_app_start", Bool, "1"},
      {TVXSettingsKeyRemoveWebviewCookiesOnDelete, "delete_webview_cookies", Bool, "1"},
      {TVXSettingsKeyVideoConfiguration, "video_configuration", JSON, R"~({"enableInMemoryVideoBuffer":0,"videoBufferShouldIgnoreCanPlayThrough":0,"maxBufferBytes":8388608,"videoAssetLoaderMaxDownloadWaitTimeMs":1000,"videoAssetLoaderMaxContentSizeInBytes":1048576,"videoAssetMaxLoadableChunkSizeInBytes":1048576,"assetLoadingPlayerItemRefreshTimeMs":100,"assetLoadingPlayerItemMaxContentLoadingFailedAttempts":1,"assetLoadingPlayerItemMaxDataLoadingFailedAttempts":-1,"precacheUpdateCheckMs":100})~"},
      {TVXSettingsKeyVXCacheVideoConfiguration, "vxcache_video_configuration", JSON, R"~({"maxBufferMs":1000000,"minBufferMs":1000000})~"},
      {TVXSettingsKeyVXCacheReportedByteCount, "vxcache_reported_byte_count", Integer, "0"},
      {TVXSettingsKeyContentHashingAgeWeight, "content_age_weight", Integer, "1"},
      {TVXSettingsKeyContentHashingLengthWeight, "content_length_weight", Integer, "1"},
      {TVXSettingsKeyContentHashingMinimumParagraphLength, "minimum_paragraph_length", Integer, "6"},
      {TVXSettingsKeyContentHashingMaximumShingleCount, "maximum_shingle_count", Integer, "10"},
      {TVXSettingsKeyContentHashingShingleLength, "shingle_length", Integer, "6"},
      {TVXSettingsKeyContentHashingQueueMaximumCapacity, "content_queue_maximum_capacity", Integer, "10"},
      {TVXSettingsKeyContentHashingTraversalInterval, "traversal_interval", Integer, "10"},
      {TVXSettingsKeyContentURLEnabled, "content_url_enabled", Bool, "0"},
      {TVXSettingsKeyWKWebViewContentHashingEnabled, "wkwebview_content_enabled", Bool, "0"},
      {TVXSettingsKeyVisibilityMonitorSamplingInterval, "visibility_monitor_sampling_interval", Double, "0.2"},
      {TVXSettingsKeyScrollMonitorSamplingInterval, "scroll_monitor_sampling_interval", Double, "0.033"},
      {TVXSettingsKeyUsePresentationBasedFullScreenAdVisibilityReporting, "use_present_vis_report", Bool, "0"},
      {TVXSettingsKeyNotificationsToBuffer, "notifications_to_buffer", JSON, R"~(["com.tavrix.ad.action.received.mraid.resize","com.tavrix.ad-view.action-url.received.generic-scheme","com.tavrix.ad-view.action-url.received.deeplink+","com.tavrix.ad-view.action-url.received.mailto","com.tavrix.ad-view.action-url.received.sms","com.tavrix.ad.action.received.fetchAppStore","com.tavrix.ad.action.received.open.in_app_store","com.tavrix.ad.action.received.open.browser","com.tavrix.ad.action.received.open.video","com.tavrix.ad.action.received.open.app","com.tavrix.ad.action.received.open.deep_link","com.tavrix.ad.action.received.open.inline_browser","com.tavrix.ad.action.received.open.expand","com.tavrix.ad.action.received.open.webapp","com.tavrix.ad.action.received.appEvent","com.tavrix.ad.action.received.adMetadata"])~"},
      {TVXSettingsKeyVideoAssetsAsyncLoadKeys, "video_assets_async_load_keys", JSON, R"~(["duration"])~"},
      {TVXSettingsKeyVideoTracksAsyncLoadKeys, "track_async_keys", JSON, "[]"},
      {TVXSettingsKeyPlayerActionTimeoutInMilliseconds, "player_action_timeout_ms", Integer, "100"},
      {TVXSettingsKeyPlayerObserveBeforeAssociation, "player_observe_before_association", Bool, "1"},
      {TVXSettingsKeyPlayerObserveItemStatus, "player_observe_item_status", Bool, "1"},
      {TVXSettingsKeyServerTransactionSourceTimeout, "server_transaction_source_timeout", Integer, "60"},
      {TVXSettingsKeyServerTransactionSourceClassNames, "server_transaction_sources", JSON, R"~(["TVXNetworkServerTransactionSource"])~"},
      {TVXSettingsKeyMaxRecursiveAdRequestDepth, "max_recursive_ad_request_depth", Integer, "3"},
      {TVXSettingsKeyNetworkAdLoaderRequestTimeout, "network_ad_loader_request_timeout", Integer, "60"},
      {TVXSettingsKeyNetworkAdLoaderResourceTimeout, "network_ad_loader_resource_timeout", Integer, "180"},
      {TVXSettingsKeyNetworkAdLoaderMaximumResponseLength, "network_ad_loader_max_response_bytes", Integer, "10485760"},
      {TVXSettingsKeyEventLoggerReportingProbability, "logger_reporting_probability", Integer, "0"},
      {TVXSettingsKeyEventLoggerAllowlistedEvents, "logger_whitelisted_events", JSON, "[]"},
      {TVXSettingsKeyEventLoggerMaximumEventsCount, "logger_max_event_count", Integer, "500"},
      {TVXSettingsKeyEventLoggerFlushEventsInterval, "logger_flush_events_interval", Integer, "60"},
      {TVXSettingsKeyEventLoggerMinimumFlushEventsInterval, "logger_minimum_flush_interval", Integer, "1"},
      {TVXSettingsKeyEventLoggerBatchRequestEvents, "logger_batch_requests", Bool, "1"},
      {TVXSettingsKeyEnableVideoMetricsVQM, "enable_video_metrics_vqm", Bool, "0"},
      {TVXSettingsKeyEnableUnhandledActionLogging, "enable_unhandled_action_logging", Bool, "0"},
      {TVXSettingsKeyUnhandledActionAllowlist, "unhandled_action_whitelist", JSON, R"~(["com.tavrix.ad.action.received.jsLoaded","com.tavrix.ad.action.received.viewabilityChanged","com.tavrix.ad.action.received.visibilityChanged","com.tavrix.ad.action.received.updateActiveView","com.tavrix.ad.action.received.activeViewPingSent","com.tavrix.ad.action.received.instrument","com.tavrix.ad.action.received.getLocationInfo","com.tavrix.ad.action.received.nativeImpression","com.tavrix.ad.action.received.navigation","com.tavrix.ad.action.received.trackActiveViewUnit","com.tavrix.ad.action.received.customClose","com.tavrix.ad.action.received.refresh","com.tavrix.ad.action.received.delayPageLoaded","com.tavrix.ad.action.received.video.load","com.tavrix.ad.action.received.result","com.tavrix.ad.action.received.backButton","com.tavrix.ad.action.received.intercept","com.tavrix.ad.action.received.failed_to_prefetch"])~"},
      {TVXSettingsKeyRemoteConfigurationStaleTime, "tvxs:app_settings_stale_time", Integer, "7200"},
      {TVXSettingsKeyShouldStoreRemoteConfiguration, "store_cld", Bool, "1"},
      {TVXSettingsKeyMaxSecsToWaitForCLDBeforeAdRequests, "max_cld_wait_secs", Double, "0.0"},
      {TVXSettingsKeyShouldRefreshCLDOnExpiration, "refresh_cld_on_expiration", Bool, "1"},
      {TVXSettingsKeyCLDShouldAllowAdapterCaching, "cld_cache_adapters", Bool, "0"},
      {TVXSettingsKeyVideoMaxLoadedPlayer, "video_max_loaded_player", Integer, "10"},
      {TVXSettingsKeyNativeAdContextRefreshInterval, "native_js_refresh_interval", Integer, "3600"},
      {TVXSettingsKeyNativeAdImageDefaultImageScale, "native_image_default_scale", Integer, "1"},
      {TVXSettingsKeyNativeAdImageAssetLoadTimeoutInterval, "native_image_asset_load_timeout_interval", Double, "60.0"},
      {TVXSettingsKeyNativeJSEnablePreprocessingSingleton, "enable_preprocessing_js_singleton", Bool, "0"},
      {TVXSettingsKeyEnableNativeJSSingletonPreloading, "enable_native_js_preload", Bool, "0"},
      {TVXSettingsKeyTrackViewNextRunloop, "track_view_next_runloop", Bool, "1"},
      {TVXSettingsKeyNativeAdAttributionTextColorRGBNumber, "native_attribution_text_color_rgb", Integer, "831182"},
      {TVXSettingsKeyNativeAdAttributionBackgroundColorRGBNumber, "native_attribution_background_color_rgb", Integer, "13421772"},
      {TVXSettingsKeyShouldEnableNativeAdValidator, "native_validator_enabled", Bool, "1"},
      {TVXSettingsKeyEnableSimultaneousGestureRecognizers, "native_simultaneous_gesture_recognizer", Bool, "0"},
      {TVXSettingsKeyRTBNativeImpressionMonitor, "native_rtb_impression_monitor", Bool, "1"},
      {TVXSettingsKeyRTBCheckAssetViewability, "check_native_asset_viewability", Bool, "0"},
      {TVXSettingsKeyPushTransitionPresentationDuration, "ad_choice_present_t", Integer, "4"},
      {TVXSettingsKeyPushTransitionAnimationDuration, "ad_choice_animate_t", Integer, "1"},
      {TVXSettingsKeyAPIDefinedTestDeviceEnabled, "tvxs:realTestRequest:enabled", Bool, "1"},
      {TVXSettingsKeyWebViewTestAdLabelEnabled, "tvxs:webviewTestAdLabel:enabled", Bool, "1"},
      {TVXSettingsKeyNativeTestAdLabelEnabled, "tvxs:nativeTestAdLabel:enabled", Bool, "1"},
      {TVXSettingsKeyReadVendorID, "read_vendor_id", Bool, "1"},
      {TVXSettingsKeyAllowCachedIDFV, "mem_vendor_id", Bool, "1"},
      {TVXSettingsKeyShouldInspectorStoreAdResponses, "inspector_store_responses", Bool, "1"},
      {TVXSettingsKeyInspectorShouldCollectServerRequestInfo, "inspector_should_collect_server_request_info", Bool, "1"},
      {TVXSettingsKeyInspectorShouldCollectServerResponseInfo, "inspector_should_collect_server_response_info", Bool, "1"},
      {TVXSettingsKeyInspectorMaxAdResponseLogsLength, "inspector_max_ad_response_logs_length", Integer, "20000000"},
      {TVXSettingsKeyInspectorShouldIncludePlist, "inspector_should_include_plist", Bool, "0"},
      {TVXSettingsKeyInspectorProtocolConformance, "inspector_protocol_conformance", JSON, R"~(["TVXMediationAdapter","TVXCustomEventBanner","TVXCustomEventInterstitial","TVXCustomEventNativeAd"])~"},
      {TVXSettingsKeyInspectorShakeAccelerationThreshold, "inspector_shake_acceleration_threshold", Double, "2.7"},
      {TVXSettingsKeyInspectorShakeMaximumThreshold, "inspector_shake_timeout", Double, "0.5"},
      {TVXSettingsKeyInspectorShakeMinimumThreshold, "inspector_shake_minimum_threshold", Double, "0.1"},
      {TVXSettingsKeyInspectorShakeTarget, "inspector_shake_target", Integer, "2"},
      {TVXSettingsKeyInspectorAccelerometerUpdateInterval, "inspector_accelerometer_interval", Double, "0.1"},
      {TVXSettingsKeyInspectorFlickVelocityThreshold, "inspector_flick_velocity_threshold", Integer, "15"},
      {TVXSettingsKeyInspectorFlickMaximumThreshold, "inspector_flick_timeout", Double, "0.5"},
      {TVXSettingsKeyInspectorFlickMinimumThreshold, "inspector_flick_minimum_threshold", Double, "0.1"},
      {TVXSettingsKeyInspectorFlickTarget, "inspector_flick_target", Integer, "2"},
      {TVXSettingsKeyInspectorGyroscopeUpdateInterval, "inspector_gyroscope_interval", Double, "0.1"},
      {TVXSettingsKeyInspectorEnabledFromDebugMenu, "inspector_enabled_debug_menu", Bool, "1"},
      {TVXSettingsKeyInspectorErrorAlertTitle, "inspector_error_alert_title", String, "Ad Inspector Error"},
      {TVXSettingsKeyInspectorErrorAlertConfirmationButtonTitle, "inspector_error_alert_confirm_button_title", String, "OK"},
      {TVXSettingsKeyInspectorAllowlistedSQLStorageKeys, "inspector_allowlisted_ios_sql_storage_keys", JSON, "[]"},
      {TVXSettingsKeyInspectorAllowlistedUserDefaultsKeys, "inspector_allowlisted_ios_user_defaults_keys", JSON, "[]"},
      {TVXSettingsKeyOOCTNativeAdMediaAspectRatio, "ooct_native_ad_media_aspect_ratio", Integer, "4"},
      {TVXSettingsKeyOOCTNativeAdViewCompressionResistancePriorityForBodyText, "ooct_native_ad_view_compression_resistance_priority_for_body_text", Double, "760.0"},
      {TVXSettingsKeyOOCTNativeAdViewCompressionResistancePriorityForHeadlineText, "ooct_native_ad_view_compression_resistance_priority_for_headline_text", Double, "770.0"},
      {TVXSettingsKeyOOCTNativeAdViewCompressionResistancePriorityForMediaView, "ooct_native_ad_view_compression_resistance_priority_for_media_view", Double, "740.0"},
      {TVXSettingsKeyOOCTNativeAdViewBorderWidth, "ooct_native_ad_view_border_width", Double, "1.5"},
      {TVXSettingsKeyOOCTNativeAdViewCornerRadius, "ooct_native_ad_view_corner_radius", Integer, "12"},
      {TVXSettingsKeyOOCTNativeAdViewMediaViewMaximumSize, "ooct_native_ad_view_media_view_maximum_size", Integer, "400"},
      {TVXSettingsKeyOOCTNativeAdViewMediaViewMinimumSize, "ooct_native_ad_view_media_view_minimum_size", Integer, "120"},
      {TVXSettingsKeyOOCTNativeAdViewNumberOfLinesForBodyText, "ooct_native_ad_view_number_of_lines_for_body_text", Integer, "5"},
      {TVXSettingsKeyOOCTNativeAdViewNumberOfLinesForHeadlineText, "ooct_native_ad_view_number_of_lines_for_headline_text", Integer, "3"},
      {TVXSettingsKeyOOCTNativeAdViewSpacingForMainStackView, "ooct_native_ad_view_spacing_for_main_stack_view", Integer, "10"},
      {TVXSettingsKeyOOCTNativeAdViewSpacingForMinorStackViews, "ooct_native_ad_view_spacing_for_minor_stack_views", Integer, "0"},
      {TVXSettingsKeyOOCTNativeAdViewTextFontMinimumScaleFactor, "ooct_native_ad_view_text_minimum_scale_factor", Double, "0.5"},
      {TVXSettingsKeyOOCTNativeAdViewTextFontName, "ooct_native_ad_view_text_font_name", String, "AvenirNext-Medium"},
      {TVXSettingsKeyOOCTNativeAdViewTextFontSize, "ooct_native_ad_view_text_font_size", Integer, "13"},
      {TVXSettingsKeyOOCTNativeAdViewTextToDisplayWhenEmpty, "ooct_native_ad_view_text_when_empty", String, "<Empty>"},
      {TVXSettingsKeyOOCTNativeAdViewTitleFontName, "ooct_native_ad_view_title_font_name", String, "AvenirNext-Medium"},
      {TVXSettingsKeyOOCTNativeAdViewTitleFontSize, "ooct_native_ad_view_title_font_size", Integer, "12"},
      {TVXSettingsKeyOOCTNativeAdViewTitleForBody, "ooct_native_ad_view_title_for_body", String, "Body"},
      {TVXSettingsKeyOOCTNativeAdViewTitleForHeadline, "ooct_native_ad_view_title_for_headline", String, "Headline"},
      {TVXSettingsKeyOOCTNativeAdViewTitleForMediaView, "ooct_native_ad_view_title_for_media_view", String, "Media View"},
      {TVXSettingsKeyOOCTNativeAdViewToCloseButtonMargin, "ooct_native_ad_view_to_close_button_margin", Integer, "10"},
      {TVXSettingsKeyOOCTNativeAdViewToMainStackViewMargin, "ooct_native_ad_view_to_main_stack_view_margin", Integer, "15"},
      {TVXSettingsKeyOOCTNativeAdViewToScreenEdgeMargin, "ooct_native_ad_view_to_screen_edge_margin", Integer, "15"},
      {TVXSettingsKeyMediaContentLoadTimeoutInterval, "media_content_load_timeout_sec", Integer, "10"},
      {TVXSettingsKeyCloseButtonPaddingWidth, "close_padding_w", Integer, "20"},
      {TVXSettingsKeyCloseButtonPaddingHeight, "close_padding_h", Integer, "20"},
      {TVXSettingsKeyAdapterClassNames, "adapter_class_names", JSON, R"~(["TVXMediationAdapterAdColony","TVXMediationAdapterAppLovin","TVXMediationAdapterChartboost","TVXMediationAdapterFacebook","TVXMediationAdapterFyber","TVXMediationAdapterIMobile","TVXMediationAdapterInMobi","TVXMediationAdapterIronSource","TVXMediationAdapterLine","TVXMediationAdapterMaio","TVXMediationAdapterMintegral","TVXMediationAdapterNend","TVXMediationAdapterMyTarget","TVXMediationAdapterVungle","TVXMediationAdapterUnity"])~"},
      {TVXSettingsKeyShouldContainAdSourceInstanceNameAndID, "should_contain_ad_source_instance_name_and_id", Bool, "1"},
      {TVXSettingsKeyRTBMediationEnabled, "tvxs:rtb_mediation_enabled", Bool, "1"},
      {TVXSettingsKeyAppWideMediationAdaptersEnabled, "tvxs:esp_mediation_enabled", Bool, "1"},
      {TVXSettingsKeyRTBAdapterSignalCollectionTimeout, "tvxs:rtb_signal_timeout", Integer, "1"},
      {TVXSettingsKeyIncludeAdapterErrorCodeInStatistics, "tvxs:include_adapter_error_code_in_statistics", Bool, "1"},
      {TVXSettingsKeyEnableAdapterPresentationErrors, "enable_adapter_invalidation", Bool, "1"},
      {TVXSettingsKeyEnableAdapterFailsToInstantiateErrors, "enable_adapter_fails_to_instantiate_errors", Bool, "1"},
      {TVXSettingsKeyOMIDEnabled, "tvxs:omid:enabled", Bool, "1"},
      {TVXSettingsKeyOMIDWebviewAttachToViewHierarchy, "tvxs:omid:attach_to_hierarchy:enabled", Bool, "1"},
      {TVXSettingsKeyOMIDNativeWebViewTimeoutInterval, "tvxs:omid:native_timeout", Integer, "10"},
      {TVXSettingsKeyOMIDWebViewDeallocateTimeoutInterval, "tvxs:omid:webview_deallocate_timeout", Integer, "1"},
      {TVXSettingsKeyOMIDUseMediaTypeForNative, "tvxs:omid_use_media_type_for_native:enabled", Bool, "0"},
      {TVXSettingsKeyEnableVisibilityMediaControl, "media_vis_control", Bool, "0"},
      {TVXSettingsKeyNotifyAppStoreCloseOnBeingDismissed, "notify_app_store_close_being_dismissed", Bool, "1"},
      {TVXSettingsKeyForwardedUserDefaults, "tvxs:fwd_ud", JSON, R"~(["personalized_ad_status","IABConsent_CMPPresent","IABConsent_SubjectToGDPR","IABConsent_ConsentString","IABConsent_ParsedPurposeConsents","IABConsent_ParsedVendorConsents","IABTCF_TCString","IABTCF_CmpSdkID","IABTCF_gdprApplies","IABTCF_PolicyVersion","IABTCF_PurposeConsents","IABTCF_AddtlConsent","IABUSPrivacy_String","tvx_rdp","tvx_has_consent_for_cookies","IABGPP_HDR_GppString","IABGPP_GppSID","UPTC_UptcString"])~"},
      {TVXSettingsKeyForwardUserDefaultsToCLD, "fwd_to_cld", Bool, "0"},
      {TVXSettingsKeyLogsForwardedUserDefaults, "log_fwd_ud", JSON, "{}"},
      {TVXSettingsKeyVrqForwardedUserDefaults, "tvxs:vrq_fwd_ud", JSON, R"~({"IABTCF_TCString":"tcString","IABTCF_CmpSdkID":"cmpSdkId","IABTCF_gdprApplies":"gdprApplies","IABUSPrivacy_String":"usPrivacy"})~"},
      {TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, "allow_early_networking_before_init", Bool, "0"},
      {TVXSettingsKeyCloseButtonTapSizeWidth, "close_button_tap_size_width", Integer, "32"},
      {TVXSettingsKeyCloseButtonTapSizeHeight, "close_button_tap_size_height", Integer, "32"},
      {TVXSettingsKeyCloseButtonPosition, "close_button_position", Integer, "2"},
      {TVXSettingsKeyCloseButtonEnabledWhileInvisible, "close_button_invis", Bool, "0"},
      {TVXSettingsKeyCloseButtonColor, "close_button_color", Integer, "3"},
      {TVXSettingsKeyAPILoggingRatio, "api_logging_ratio", Integer, "0"},
      {TVXSettingsKeyPAWRegisterWebViewEnabled, "paw:register_web_view:enabled", Bool, "1"},
      {TVXSettingsKeyPAWEarlyInit, "paw:early_init:enabled", Bool, "1"},
      {TVXSettingsKeyPAWSignalCacheRefreshIntervalSuccess, "paw:signal_cache_ttl:success", Integer, "0"},
      {TVXSettingsKeyPAWSignalCacheRefreshIntervalFailure, "paw:signal_cache_ttl:fail", Integer, "0"},
      {TVXSettingsKeyPAWSignalCacheTimeout, "paw:signal_cache_timeout", Integer, "10"},
      {TVXSettingsKeyPAWAppLevelSignalsEnabled, "paw:app_level_signals_enabled", Bool, "0"},
      {TVXSettingsKeyPAWAppLevelSignalsExperimentIDsAllowList, "paw:app_level_signals_experiment_ids_allow_list", JSON, "[]"},
      {TVXSettingsKeyQueryInfoCollectionCapacity, "query_info_collection_capacity", Integer, "1000"},
      {TVXSettingsKeyQueryInfoTTLInSeconds, "query_info_ttl", Integer, "3600"},
      {TVXSettingsKeyShouldSDKStoreQueryInfos, "should_store_queryinfos", Bool, "1"},
      {TVXSettingsKeyUpdateAdaptersRequesterTypeAllowlist, "update_adapters_requester_type_allow_list", JSON, R"~(["requester_type_8"])~"},
      {TVXSettingsKeySCARUseAsyncJavascriptFunction, "scar_signals_async_js", Bool, "1"},
      {TVXSettingsKeyBuildAdURLAsyncJavascriptFunction, "ad_url_async_js", Bool, "0"},
      {TVXSettingsKeyNormalizeResponseAsyncJavascriptFunction, "normalize_async_js", Bool, "0"},
      {TVXSettingsKeyUpdateCacheAsyncJavascriptFunction, "cache_async_js", Bool, "0"},
      {TVXSettingsKeyFetchCLDAsyncJavascriptFunction, "cld_async_js", Bool, "0"},
      {TVXSettingsKeyPostVQMLogsAsyncJavascriptFunction, "vqm_async_js", Bool, "0"},
      {TVXSettingsKeySDKCoreConstantsAsyncJavascriptFunction, "constants_async_js", Bool, "0"},
      {TVXSettingsKeyPreProcessNativeAsyncJavascriptFunction, "preprocess_native_async_js", Bool, "0"},
      {TVXSettingsKeyNativeImpressionAsyncJavascriptFunction, "native_imp_async_js", Bool, "0"},
      {TVXSettingsKeyNativeClickAsyncJavascriptFunction, "native_click_async_js", Bool, "0"},
      {TVXSettingsKeyCustomNativeImpressionAsyncJavascriptFunction, "custom_native_imp_async_js", Bool, "0"},
      {TVXSettingsKeyCustomNativeClickAsyncJavascriptFunction, "custom_native_click_async_js", Bool, "0"},
      {TVXSettingsKeyUpdateActiveViewAsyncJavascriptFunction, "active_view_async_js", Bool, "0"},
      {TVXSettingsKeyNumberOfMaxConcurrentOperationForGeneratingSignals, "number_of_max_concurrent_operation_for_generating_signals", Integer, "1"},
      {TVXSettingsKeyEnableActiveViewAudioSignals, "enable_active_view_audio_signals", Bool, "0"},
      {TVXSettingsKeyActiveViewShouldCheckStatusBeforeUpdate, "active_view_should_check_status_before_update", Bool, "1"},
      {TVXSettingsKeyEnableActiveViewUpdatesWithNoChanges, "active_view_update_with_no_changes", Bool, "1"},
      {TVXSettingsKeyViewVisibilityMonitorShouldCheckBackgroundState, "visibility_monitor_should_check_background_state", Bool, "1"},
      {TVXSettingsKeyApplicationPerformanceMetricsCollectionProbability, "app_metrics_collection_probability", Integer, "0"},
      {TVXSettingsKeyApplicationPerformanceMetricsInterval, "app_metrics_interval", Integer, "0"},
      {TVXSettingsKeyShouldUseCachedInterfaceOrientation, "should_use_cached_orientation", Bool, "1"},
      {TVXSettingsKeyShouldUseCachedSafeAreaInsets, "should_use_cached_safe_area", Bool, "0"},
      {TVXSettingsKeyEnableAssetLoadingVideoPlayerItemMaxBufferInBytes, "enable_asset_loading_video_plaer_item_max_buffer_in_bytes", Bool, "1"},
      {TVXSettingsKeyGlobalMemoryBufferSize, "tvxs:memory_global", Integer, "0"},
      {TVXSettingsKeyMemoryBufferSizePerAd, "tvxs:memory_per_ad", Integer, "0"},
      {TVXSettingsKeyAdditionalMainThreadCPUTimePerInterval, "tvxs:time_per_interval", Integer, "0"},
      {TVXSettingsKeyMainThreadCPUTimeInterval, "tvxs:cpu_time_interval", Integer, "0"},
      {TVXSettingsKeyAdditionalLoadTimePerAd, "tvxs:time_per_ad", Integer, "0"},
      {TVXSettingsKeyOfflineBufferedPingsTTLInSeconds, "tvxs:offline_buffered_pings_ttl", Integer, "259200"},};

// Walks the table and compares each row with the dictionary. The kind is asserted before the value
// is read, so an accessor is called only on a Value of its own kind. A wrong kind or a missing key
// ends the test at that row, while a wrong value is reported and the loop goes on to the next row.
TEST(TVXSettingsDefaultsTest, EveryLiteralDefaultHasItsKeyKindAndValue) {
  // Built once and kept for the whole test, because the loop holds references into it.
  const tvx::Dictionary defaults = TVXSettingsDefaults();
  // Pins the total, including the URL and script keys that have no row in the table. A key added
  // or removed in the declarations must change this number too, even if the table stays as it is.
  EXPECT_EQ(defaults.size(), 373u);
  for (const auto& e : kExpected) {
    // Adds the key to each failure message of this pass. Without it a failure in the loop would
    // show the source position but not the row it came from.
    SCOPED_TRACE(e.key);
    // Compares the characters, not the pointers. It ties the constant that code uses to the key
    // text that is stored, so a constant paired with another key's text is caught.
    EXPECT_STREQ(e.constant, e.key);
    auto it = defaults.find(e.key);
    // Must stop the test when the key is missing, since the next line dereferences the iterator.
    ASSERT_NE(it, defaults.end());
    // A reference into defaults, not a copy; it stays valid because the dictionary is const and
    // outlives the loop.
    const tvx::Value& v = it->second;
    // There is no default branch: a kind added to the enum needs its own case here, or its rows
    // would pass without being compared.
    switch (e.kind) {
      case Kind::Bool:
        // Ends the test on another kind, so a boolean key whose default was stored as a number is
        // not read as a boolean.
        ASSERT_TRUE(v.isBool());
        // "1" stands for true and any other text for false. A row mistyped as "true" would
        // therefore expect false, so rows must keep to "1" and "0".
        EXPECT_EQ(v.boolValue(), std::string(e.value) == "1");
        break;
      case Kind::Integer:
        // Integer rows need an integer in the dictionary, even where the key is read as a double.
        // This pins the rule that a default keeps the kind of its literal.
        ASSERT_TRUE(v.isInteger());
        // Parses with 64 bits, so byte counts and long intervals such as 33696000 fit. Text that
        // does not start with a number would throw and fail the test.
        EXPECT_EQ(v.integerValue(), std::stoll(e.value));
        break;
      case Kind::Double:
        // A Double row refuses an integer default. The creative script time limit is written "1"
        // in the table, yet it must be stored as a double, so its kind is what tells it from an
        // integer 1.
        ASSERT_TRUE(v.isDouble());
        // Allows a difference of up to 4 units in the last place. Values such as 0.033 have no
        // exact binary form, so the comparison does not depend on the last bit of the conversion.
        EXPECT_DOUBLE_EQ(v.doubleValue(), std::stod(e.value));
        break;
      case Kind::String:
        // Also accepts JSON text, which is stored as a string too; the exact comparison below is
        // what sets a String row apart from a JSON row.
        ASSERT_TRUE(v.isString());
        // Compares the full text byte for byte, spaces included. The logging prefix ends in a
        // space, for example, and losing it would fail here.
        EXPECT_EQ(v.stringValue(), e.value);
        break;
      case Kind::JSON: {
        // Arrays and dictionaries are held as serialised text, so the stored Value must be a
        // string before it can be parsed.
        ASSERT_TRUE(v.isString());
        // Both sides are parsed before they are compared. The default was serialised again when it
        // was built, so its text need not match the spacing of the literal in the table.
        auto actual = tvx::parseJSON(v.stringValue());
        auto expected = tvx::parseJSON(e.value);
        // Covers both sides: a stored text that is not JSON, and a mistake in the table's own
        // literal. It must come before the next line, which dereferences both optionals.
        ASSERT_TRUE(actual && expected);
        // Compares the parsed contents, nested members included. A member that is missing from the
        // default, or has a different value there, fails even when the rest agrees.
        EXPECT_EQ(*actual, *expected);
        break;
      }
    }
  }
}

// Whether a default fits the type its key is read as.
template <class T>
bool fitsType(const tvx::Value& value) {
  // Each branch is chosen at compile time by T, so one instantiation tests exactly one type. The
  // branches mirror the defaultValue overloads in the defaults' source: a type added there needs a
  // branch here.
  if constexpr (std::is_same_v<T, bool>) return value.isBool();
  if constexpr (std::is_same_v<T, int64_t>) return value.isInteger();
  // Takes both numeric kinds, because a double key declared as 10 stays an integer in the
  // dictionary. This is looser than the table test, which demands the exact kind.
  if constexpr (std::is_same_v<T, double>) return value.isInteger() || value.isDouble();
  if constexpr (std::is_same_v<T, std::string>) return value.isString();
  // The string test comes first, so stringValue is called only on a string. Text that does not
  // parse is replaced by a default Value, which gives isArray something to look at instead of an
  // empty optional.
  if constexpr (std::is_same_v<T, tvx::Array>) return value.isString() && tvx::parseJSON(value.stringValue()).value_or(tvx::Value()).isArray();
  // Same steps as for arrays, but the parsed root must be a dictionary. An array literal declared
  // for a dictionary key fails here, although both are stored as strings.
  if constexpr (std::is_same_v<T, tvx::Dictionary>)
    return value.isString() && tvx::parseJSON(value.stringValue()).value_or(tvx::Value()).isDictionary();
  // Reached only for a type that none of the branches names. A key declared with such a type then
  // fails the test instead of passing unnoticed.
  return false;
}

// Expands the key declarations a second time, now as checks. Unlike the table test it needs no
// change when a key is added, because the new declaration brings its own checks. It looks at types
// and names, not at values. The bare names Array and Dictionary are brought in because the
// declarations' type column is pasted into fitsType as it stands.
TEST(TVXSettingsDefaultsTest, EveryDeclaredKeyHasADefaultOfItsType) {
  using tvx::Array;
  using tvx::Dictionary;
  const tvx::Dictionary defaults = TVXSettingsDefaults();
  // Collects the key texts as they are met. It serves twice: to notice a repeat at insertion, and
  // to give the number of different keys at the end.
  std::set<std::string> declared;
// Runs once for each declaration. insert reports false in second when the text is already in the
// set, which exposes two declarations sharing one key. The next check compares the header's
// constant with the name of the key object in tvx::settings. The last one looks for the key with
// contains before calling at, so a missing default is a failed check and not an exception. The
// value parameter is not used, so the helpers named in the value expressions need not be visible
// here.
#define TVX_SETTINGS_CHECK(key, text, type, value)                                               \
  EXPECT_TRUE(declared.insert(text).second) << "declared twice: " << text;                      \
  EXPECT_EQ(std::string_view(TVXSettingsKey##key), tvx::settings::key.name);                    \
  EXPECT_TRUE(defaults.contains(text) && fitsType<type>(defaults.at(text))) << text;
  // Each declared key becomes three statements in this function. They are EXPECT checks, so one
  // run reports the problems of many keys; the messages carry the key text because the source
  // position is the same for each of them.
  TVX_SETTINGS_KEYS(TVX_SETTINGS_CHECK)
#undef TVX_SETTINGS_CHECK
  EXPECT_EQ(declared.size(), defaults.size());
}

// Covers the defaults that are assembled from a host constant and a path. The paths are compared
// exactly, while for most hosts only the https scheme and the reserved ending are required. A
// changed host constant then fails just the checks that spell the host out, namely the core page,
// the inspector and the cookie list.
TEST(TVXSettingsDefaultsTest, URLDefaultsUseHttpsAndTheirPaths) {
  const tvx::Dictionary defaults = TVXSettingsDefaults();
  // Kept in a variable because the next two checks both use it: one against the written-out URL,
  // one against a second key.
  const std::string sdkCore = defaults.at(TVXSettingsKeySDKCoreHTMLURLString).stringValue();
  // Spells out the whole URL, including the SDK version string that is added after "sdk=". A new
  // version string therefore has to be entered here as well. It is the one check in this test that
  // proves the version really reaches the query.
  EXPECT_EQ(sdkCore, "https://mads.tavrix-ads.example/mads/static/sdk/native/sdk-core-v40.html?sdk=zeph-sdk-i-v11.8.0");
  // The Active View page has the same address as the core page. Comparing it with sdkCore keeps
  // the two together, so changing just one of them fails.
  EXPECT_EQ(defaults.at(TVXSettingsKeyActiveViewHTMLURLString).stringValue(), sdkCore);
  // Pairs of a key and everything that follows the host in its URL. A query counts as part of the
  // path here, as in the first row with "?rcd=1". A new URL default with a path can be covered by
  // adding a row.
  const std::pair<const char*, const char*> paths[] = {
      {TVXSettingsKeySecondarySDKCoreHTMLURLString, "/mads/static/mad/sdk/native/sdk-core-loader-inline.html?rcd=1"},
      {TVXSettingsKeyInAppPreviewStatusURLString, "/qsl/inAppPreview"},
      {TVXSettingsKeyDebugDeviceLinkingURLString, "/qsl/linkDevice"},
      {TVXSettingsKeyDebugSignalStatusURLString, "/qsl/debugSignals"},
      {TVXSettingsKeyDebugSignalDataURLString, "/qsl/sendDebugData"},
      {TVXSettingsKeyBannerMRAIDURLString, "/mads/static/mad/sdk/native/production/mraid/v3/mraid_app_banner.js"},
      {TVXSettingsKeyExpandedBannerMRAIDURLString,
       "/mads/static/mad/sdk/native/production/mraid/v3/mraid_app_expanded_banner.js"},
      {TVXSettingsKeyBadAdReportingURLString, "/s/reportAd"},
      {TVXSettingsKeyCrashReportURLBase, "/pagead/gen_204"},
      {TVXSettingsKeyNativeAdHTMLURLString, "/mads/static/mad/sdk/native/production/native_ads.html"},
      {TVXSettingsKeyMediaContentVideoSupportURL, "/morvik/sdkloader/native_video.html"},
  };
  // Each pair is two pointers, so the copy made by the binding costs next to nothing.
  for (auto [key, path] : paths) {
    // Names the key in the messages of this pass, since the rows share the same checks.
    SCOPED_TRACE(key);
    // at throws if the key is missing, which ends the test as a failure without a separate check.
    const std::string url = defaults.at(key).stringValue();
    // Tests for a prefix: with a start position of 0, rfind can match only at the very beginning.
    // It is an ASSERT because the next line counts on these 8 characters.
    ASSERT_EQ(url.rfind("https://", 0), 0u);
    EXPECT_EQ(url.substr(url.find('/', 8)), path);
    // The slash in the pattern makes ".example" the end of the host, so a longer name such as
    // ".example.com" does not pass. It keeps the defaults on the reserved domain, where no real
    // server answers.
    EXPECT_NE(url.find(".example/"), std::string::npos);
  }
  // This URL is a bare host without a path or a final slash. It is compared whole because the
  // loop's search for a slash after the host would find nothing.
  EXPECT_EQ(defaults.at(TVXSettingsKeyAdInspectorURLString).stringValue(), "https://inspector.tavrix.example");
  // The cookie URLs are stored as JSON text, like the other array defaults, and are parsed before
  // they are looked at.
  auto cookies = tvx::parseJSON(defaults.at(TVXSettingsKeyURLStringArrayToClearCookies).stringValue());
  // Checks the optional first and the array kind second, so isArray is not called on an empty
  // result.
  ASSERT_TRUE(cookies && cookies->isArray());
  // Requires exactly one entry, ending in a slash. A second URL added to the default, or the slash
  // left out, fails here.
  EXPECT_EQ(*cookies, tvx::Value::array({"https://mads.tavrix-ads.example/"}));
  // Like the cookie list, the suffixes are JSON text. They have no row in the table, so this test
  // is where their shape is checked.
  auto domains = tvx::parseJSON(defaults.at(TVXSettingsKeyAdDomainSuffixes).stringValue());
  // Must hold before size and arrayValue are used on the parsed value below.
  ASSERT_TRUE(domains && domains->isArray());
  // Fixes the number of suffixes. It also keeps the loop below from passing on an empty list,
  // where it would have nothing to compare.
  ASSERT_EQ(domains->size(), 4u);
  // Only the leading dot is required; the names themselves are not compared. A suffix written
  // without its dot fails, for instance "tavrix.example" in place of ".tavrix.example".
  for (const auto& d : domains->arrayValue()) EXPECT_EQ(d.stringValue().front(), '.');
}

// Compares three views of each script: its text in two separately built dictionaries, and the text
// got by inflating the listed bytes here. Agreement shows that the list pairs each key with the
// right bytes and that repeated builds give the same result. After the loop, short searches
// confirm that scripts carry the settings and placeholders they should, since the loop only
// compares the views with each other.
TEST(TVXSettingsDefaultsTest, ScriptsAreKeptCompressedAndInflateToTheSameBytesAtEveryCall) {
  const tvx::Dictionary first = TVXSettingsDefaults();
  // A second full build, which inflates the scripts again from the shared compressed bytes. It
  // would differ from the first if reading those bytes changed them.
  const tvx::Dictionary second = TVXSettingsDefaults();
  // The list is this test's own copy. It must outlive the loop, which refers to its keys and
  // bytes.
  auto compressed = tvx::settingsCompressedScripts();
  // One entry for each value of the Script enum before kScriptCount. A new script needs this
  // number raised, and the one after the loop too.
  ASSERT_EQ(compressed.size(), 7u);
  // Gathers the keys so that repeats collapse; its size is compared after the loop.
  std::set<std::string> keys;
  // Bound by reference, so neither the key nor the compressed bytes are copied on each pass.
  for (const auto& [key, bytes] : compressed) {
    SCOPED_TRACE(key);
    keys.insert(key);
    // Looks the text up by the key from the list. If two entries of the key list in
    // settingsCompressedScripts were swapped, each key would arrive with the other script's bytes,
    // and the comparison of the inflated text below would fail.
    const std::string& text = first.at(key).stringValue();
    // A script that cannot be inflated ends up as an empty string in the defaults. This line turns
    // that quiet fallback into a failure.
    ASSERT_FALSE(text.empty());
    // Shows that the listed bytes really are smaller than the script. A failed compression gives
    // an empty vector, which would pass here; the check for empty text above is the one that
    // notices it.
    EXPECT_LT(bytes.size(), text.size());
    // Uses the same inflater as the defaults, but on the copied bytes and outside the code that
    // builds the dictionary.
    auto inflated = TVXInflatedDataFromBytes(bytes.data(), bytes.size());
    // A failed inflation gives a false result, which must not be dereferenced below.
    ASSERT_TRUE(inflated);
    // Ties the key, the bytes and the dictionary's text together. It compares the full contents,
    // so a script cut short fails as well as a wrong one.
    EXPECT_EQ(inflated->toString(), text);
    // Compares the second build with the first. Since text was also compared with the fresh
    // inflation, the three copies are now known to be equal.
    EXPECT_EQ(second.at(key).stringValue(), text);
  }
  // Shows that the seven entries have seven different keys. Two entries sharing a key would still
  // give a list of size 7, so the size check before the loop cannot show it.
  EXPECT_EQ(keys.size(), 7u);
  // Looks for the filled-in content, which shows that the template's placeholder was replaced by
  // the fixed-scale settings. The loop would not notice an unfilled template, because it would be
  // the same in each view.
  EXPECT_NE(first.at(TVXSettingsKeyWebViewViewportScript).stringValue().find(
                "width=device-width,initial-scale=1,minimum-scale=1,maximum-scale=1,user-scalable=no,viewport-fit=cover"),
            std::string::npos);
  // The zoomable script comes from the same template, so the two differ only in this string.
  // Together with the check above, it shows that neither key received the other's variant.
  EXPECT_NE(first.at(TVXSettingsKeyWebViewZoomableViewportScript).stringValue().find(
                "width=device-width,initial-scale=1.0,minimum-scale=0.25,maximum-scale=5.0,user-scalable=yes"),
            std::string::npos);
  // The element id appears only in the content-size script, which makes it a short sign that the
  // key holds that script.
  EXPECT_NE(first.at(TVXSettingsKeyDynamicContentSizeScript).stringValue().find("TVXReflowMessenger"), std::string::npos);
  // The placeholder must still be there, with its quotes. The defaults hand this script out
  // unfilled, and the replacement function looks for the quoted form; without the quotes it would
  // return the script unchanged.
  EXPECT_NE(first.at(TVXSettingsKeyMRAIDRedirectScript).stringValue().find("\"@MRAID_URL@\""), std::string::npos);
  // The same rule for the signals script, whose placeholder is the quoted argument of atob.
  // Changing those quotes to single ones in the script would break the replacement, and this check
  // would show it.
  EXPECT_NE(first.at(TVXSettingsKeyPAWAppLevelSignalsScript).stringValue().find("\"@PAW_APP_LEVEL_SIGNALS_BASE_64@\""),
            std::string::npos);
}

// Passes a value full of awkward characters through the replacement and takes the result apart
// again. The checks on the extracted literal look for sequences that must not remain, and parsing
// it back shows that the value survived unchanged. Both are needed: dropping the awkward
// characters would satisfy the first group alone.
TEST(TVXSettingsDefaultsTest, PlaceholderGetsAnEscapedStringLiteral) {
  // A small stand-alone script, so the result does not depend on the built-in texts. It has text
  // after the placeholder, which marks where the inserted literal ends.
  const std::string script = "var url = \"@MRAID_URL@\"; load(url);";
  // Holds a double quote followed by code, a backslash, the UTF-8 bytes of U+2028 and U+2029, and
  // a closing script tag. Each has a meaning in a script or in HTML and has to lose it inside the
  // literal. The spaces after the hex escapes also keep a following letter or digit from being
  // read as part of them.
  const std::string hostile = "https://x.example/a.js\";alert(1);//\\ \xE2\x80\xA8 \xE2\x80\xA9 </script>";
  // Takes the placeholder without quotes, from the header's constant; the function adds the quotes
  // itself before it searches.
  const std::string out = TVXScriptByReplacingStringPlaceholder(script, tvx::kSettingsMRAIDURLPlaceholder, hostile);
  // The first quote in the output opens the literal, at index 10 after "var url = ". The end is
  // found by the script's own tail, searched from the back, because the value contains quotes and
  // semicolons of its own and looking for the next one would stop too early.
  const size_t start = out.find('"'), end = out.rfind("; load(url);");
  // Stops here when the output has no quote at all, as substr would throw on a start of npos.
  ASSERT_NE(start, std::string::npos);
  // Runs from the opening quote up to, but not including, the semicolon, so both quotes belong to
  // it. That makes it a complete JSON text for the parse below.
  const std::string literal = out.substr(start, end - start);
  // The three raw bytes of U+2028 must be gone; the escaped form consists of plain ASCII
  // characters and does not match this search.
  EXPECT_EQ(literal.find("\xE2\x80\xA8"), std::string::npos);
  // The same for U+2029, which is handled by a separate replacement and so needs its own check.
  EXPECT_EQ(literal.find("\xE2\x80\xA9"), std::string::npos);
  // An HTML parser ends an inline script at the closing tag even inside a string literal, so the
  // slash must not directly follow "<". The replacement function does not touch slashes itself;
  // the escape has to come from the JSON serialiser, and a change there would show here.
  EXPECT_EQ(literal.find("</"), std::string::npos);
  // Parses the extracted part as JSON. If the quote inside the value had ended the literal early,
  // the text behind it would make this parse fail.
  auto parsed = tvx::parseJSON(literal);
  // Also requires a string at the root, so stringValue below is called on the right kind.
  ASSERT_TRUE(parsed && parsed->isString());
  // Decoding gives back the exact input: the escapes changed only how the value is written, not
  // what the script will read.
  EXPECT_EQ(parsed->stringValue(), hostile);
  // Without the quoted placeholder the text comes back as it was. The value is the same awkward
  // one, so any part of it leaking into the output would be noticed.
  EXPECT_EQ(TVXScriptByReplacingStringPlaceholder("no placeholder", tvx::kSettingsMRAIDURLPlaceholder, hostile),
            "no placeholder");
}

}  // namespace
