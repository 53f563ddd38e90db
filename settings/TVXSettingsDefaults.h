// The built-in default settings: the key constants (their value is the key text) and the
// dictionary of 368 defaults that the settings store starts from. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace tvx {
// Hosts of the URL defaults, all under the reserved ".example" domain (tests and the demo route
// them to the local ad server).
inline constexpr char kSettingsAdServerHost[] = "mads.tavrix-ads.example";
inline constexpr char kSettingsRegionalAdServerHost[] = "mads.tavrix-ads-regional.example";
inline constexpr char kSettingsWebHost[] = "www.tavrix.example";
inline constexpr char kSettingsBadAdReportingHost[] = "badad.tavrix-internal.example";
inline constexpr char kSettingsPingHost[] = "pagead.tavrix-syndication.example";
inline constexpr char kSettingsVideoLoaderHost[] = "sdkloader.tavrix-video.example";
inline constexpr char kSettingsInspectorHost[] = "inspector.tavrix.example";
// The host part of the bridge URL that the content-size script navigates its messenger to.
inline constexpr char kSettingsContentSizeMessageURLPrefix[] = "vmsg://ads/contentSize?height=";

// Placeholders of the built-in scripts. Each stands inside a string literal of its script
// ("@MRAID_URL@", quotes included); replace it with TVXScriptByReplacingStringPlaceholder.
inline constexpr char kSettingsMRAIDURLPlaceholder[] = "@MRAID_URL@";
inline constexpr char kSettingsAppLevelSignalsPlaceholder[] = "@PAW_APP_LEVEL_SIGNALS_BASE_64@";
}  // namespace tvx

// Ad unit ID formats and content rating
inline constexpr char TVXSettingsKeyMorvikAdUnitIDRegexPattern[] = "morvik_ad_unit_id_regex_pattern";
inline constexpr char TVXSettingsKeyVarnelAdUnitIDRegexPattern[] = "varnel_ad_unit_id_regex_pattern";
inline constexpr char TVXSettingsKeyMaxAdContentRating[] = "max_ad_content_rating";

// Presentation of full-screen ads
inline constexpr char TVXSettingsKeyDeeplinkPlusEnabled[] = "deeplinkplus_enabled";
inline constexpr char TVXSettingsKeyForceLoadInWebViewDelay[] = "force_web_view_load";
inline constexpr char TVXSettingsKeySuppressIncrementalRendering[] = "suppress_incremental_rendering";
inline constexpr char TVXSettingsKeyExperimentIDs[] = "experiment_ids";
inline constexpr char TVXSettingsKeyEnableInterstitialImpressionOnPresent[] = "interstitial_impression_on_present";
inline constexpr char TVXSettingsKeyEnableAdPresentationErrors[] = "enable_present_errors";
inline constexpr char TVXSettingsKeyBlockStackedInterstitialAndRewardedAds[] = "block_stack_ri";
inline constexpr char TVXSettingsKeyBlockStackedAppOpenAds[] = "block_stack_a";
inline constexpr char TVXSettingsKeyAllowStackedPresentationOnTopOfExpandedBannerAds[] = "allow_stack_bn";
inline constexpr char TVXSettingsKeyNilOutRewardedObserverWhileAdDismissed[] = "nil_rewarded_observer_on_dismiss";
inline constexpr char TVXSettingsKeyNilOutFullscreenViewControllerWhileAdDismissed[] = "nil_fullscreen_view_controller_on_dismiss";
inline constexpr char TVXSettingsKeyShouldCheckApplicationOrientationAtPresentation[] = "check_orientation_at_presentation";
inline constexpr char TVXSettingsKeyShouldDisableAutorotateWhenOrientationNotSupported[] = "disable_autorotate_orientation_not_supported";
inline constexpr char TVXSettingsKeyShouldForceOrientationWhenMultipleScenesUnsupported[] = "force_orientation_no_multiscene";

// Script capabilities, mediated banner fill, clicks, dismissal, overlays and presentation styles
inline constexpr char TVXSettingsKeySDKCoreCapabilities[] = "tvxs:sdk_core_constants:caps";
inline constexpr char TVXSettingsKeyMediatedBannerWidthMinimumFillRatio[] = "med_ban_w_r";
inline constexpr char TVXSettingsKeyMediatedBannerHeightMinimumFillRatio[] = "med_ban_h_r";
inline constexpr char TVXSettingsKeyEnableSearchBannerExperimentIDs[] = "enable_vrq_exp_ids";
inline constexpr char TVXSettingsKeyBlockClickFromMRAIDResize[] = "block_click_mraid_resize";
inline constexpr char TVXSettingsKeyShouldDismissPresentersAfterClickEvent[] = "close_after_click";
inline constexpr char TVXSettingsKeyBlockDismissalWhileIsBeingDismissed[] = "check_being_dismissed";
inline constexpr char TVXSettingsKeySKOverlayWindowName[] = "overlay_window_name";
inline constexpr char TVXSettingsKeySKOverlayTouchToBackgroundMaxTimeInterval[] = "overlay_touch_to_bg_max_time";
inline constexpr char TVXSettingsKeySKOverlayTouchToDismissMinTimeInterval[] = "overlay_touch_to_dismiss_min_time";
inline constexpr char TVXSettingsKeyBrowserPresentationStyle[] = "browser_presentation_style";
inline constexpr char TVXSettingsKeyAdViewControllerPresentationStyle[] = "ad_view_controller_presentation_style";
inline constexpr char TVXSettingsKeyDebugOptionsPresentationStyle[] = "debug_presentation_style";

// Web-view configurations
inline constexpr char TVXSettingsKeySearchAdsWebViewConfiguration[] = "vrq_wv_config";
inline constexpr char TVXSettingsKeySDKCoreWebViewConfiguration[] = "sdk_core_wv_config";
inline constexpr char TVXSettingsKeyBannerWebViewConfiguration[] = "banner_wv_config";
inline constexpr char TVXSettingsKeyInterstitialWebViewConfiguration[] = "interstitial_wv_config";
inline constexpr char TVXSettingsKeyNativePreprocessorWebViewConfiguration[] = "native_preprocess_wv_config";
inline constexpr char TVXSettingsKeyNativeOverlayWebViewConfiguration[] = "native_overlay_wv_config";
inline constexpr char TVXSettingsKeyNativeMediaWebViewConfiguration[] = "native_media_wv_config";
inline constexpr char TVXSettingsKeyBrowserWebViewConfiguration[] = "browser_wv_config";
inline constexpr char TVXSettingsKeyAdInspectorWebViewConfiguration[] = "inspector_wv_config";
inline constexpr char TVXSettingsKeyExpandedWebViewConfiguration[] = "expand_wv_config";
inline constexpr char TVXSettingsKeyOMIDWebViewConfiguration[] = "omid_wv_config";
inline constexpr char TVXSettingsKeyWebAdViewMaxQueuedScripts[] = "wv_max_queued_scripts";

// Web-view hosting and the in-app browser
inline constexpr char TVXSettingsKeyHiddenPlaceholderWindowEnabled[] = "tvxs:hidden_placeholder_window:enabled";
inline constexpr char TVXSettingsKeyAdViewPlaceholderViewEnabled[] = "ad_placeholder_enabled";
inline constexpr char TVXSettingsKeyUseSceneBasedMainWindow[] = "scene_main_window";
inline constexpr char TVXSettingsKeyRespectWebViewURLCancelledErrors[] = "use_cancelled_url_error";
inline constexpr char TVXSettingsKeyAdKeyParentViewCount[] = "ad_key_parent_view_count";
inline constexpr char TVXSettingsKeyBrowserProgressBarHeight[] = "browser_progress_bar_height";
inline constexpr char TVXSettingsKeyBrowserDoneButtonTitle[] = "browser_done_button_title";
inline constexpr char TVXSettingsKeyBrowserHeaderViewProgressViewAccessibilityLabel[] = "browser_progress_view_accessibility_label";
inline constexpr char TVXSettingsKeyBrowserHeaderViewDoneButtonAccessibilityLabel[] = "browser_done_button_accessibility_label";
inline constexpr char TVXSettingsKeyBrowserHeaderViewRefreshButtonAccessibilityLabel[] = "browser_refresh_button_accessibility_label";
inline constexpr char TVXSettingsKeyBrowserHeaderViewStopButtonAccessibilityLabel[] = "browser_stop_button_accessibility_label";
inline constexpr char TVXSettingsKeyBrowserToolbarIconWidth[] = "browser_toolbar_icon_width";
inline constexpr char TVXSettingsKeyBrowserFooterViewBackButtonAccessibilityLabel[] = "browser_back_button_accessibility_label";
inline constexpr char TVXSettingsKeyBrowserFooterViewForwardButtonAccessibilityLabel[] = "browser_forward_button_accessibility_label";
inline constexpr char TVXSettingsKeyBrowserFooterViewShareButtonAccessibilityLabel[] = "browser_share_button_accessibility_label";
inline constexpr char TVXSettingsKeyWebViewZoomableViewportScript[] = "wv_zoomable_viewport_script";
inline constexpr char TVXSettingsKeyWebViewInspectable[] = "wv_inspectable";

// Debug gestures
inline constexpr char TVXSettingsKeyMinimumDebugGesturePressDuration[] = "tvxs:minimum_debug_gesture_press_duration";
inline constexpr char TVXSettingsKeyMaximumDebugGesturAxisThreshold[] = "maximum_debug_gesture_axis_threshold";
inline constexpr char TVXSettingsKeyMaximumDebugGesturePressInterval[] = "maximum_debug_gesture_press_interval";
inline constexpr char TVXSettingsKeyEnableAdInspectorControlsOnDebugMenu[] = "inspector_controls_in_debug_menu";

// Signals, identifiers, privacy and request statistics
inline constexpr char TVXSettingsKeyIncludeIDFAAndLATInGestureSignals[] = "tvxs:rdiim_signal";
inline constexpr char TVXSettingsKeyEnableIDFAAndLATSignals[] = "tvxs:idfa_lat_in_adrequest:enabled";
inline constexpr char TVXSettingsKeyDisableIDFAWhenUnconsented[] = "disable_device_unc";
inline constexpr char TVXSettingsKeyEnableIDFV[] = "idfv_in_adrequest_enabled";
inline constexpr char TVXSettingsKeyEnablePerAppIdentifier[] = "enable_pauid";
inline constexpr char TVXSettingsKeyEnablePerAppIdentifierV2[] = "enable_pauid_v2";
inline constexpr char TVXSettingsKeyPerAppIdentifierTTL[] = "pauid_ttl";
inline constexpr char TVXSettingsKeyPerAppIdentifierV2TTL[] = "pauid_ttl_v2";
inline constexpr char TVXSettingsKeyAdDomainSuffixes[] = "as_domains";
inline constexpr char TVXSettingsKeyQualitySessionTimeoutInSeconds[] = "tvxs:app_activity_tracker:app_session_timeout_sec";
inline constexpr char TVXSettingsKeyQualitySessionPersistsAcrossAppSessions[] = "persist_session_app_closure";
inline constexpr char TVXSettingsKeyStoreKitCanMakePurchasesEnabled[] = "tvxs:store:cmp";
inline constexpr char TVXSettingsKeyMemoryUtilizationRefreshInterval[] = "tvxs:memory_pressure_interval";
inline constexpr char TVXSettingsKeyStorageCapacitySignalsEnabled[] = "tvxs:send_available_disk_space:enabled";
inline constexpr char TVXSettingsKeyViewSignalsEnabled[] = "view_signals_enabled";
inline constexpr char TVXSettingsKeyNativeViewSignalsEnabled[] = "native_view_signals_enabled";
inline constexpr char TVXSettingsKeyGestureSignalsViewAPIsEnabled[] = "gesture_view_api_enabled";
inline constexpr char TVXSettingsKeyIncludeLocalizedPlistInSignals[] = "local_plist_enabled";
inline constexpr char TVXSettingsKeyAppendSpamSignalWithoutAi[] = "enable_spam_signals_without_ai";
inline constexpr char TVXSettingsKeyAppendSpamSignalsToBrowserClicks[] = "enable_browser_gesture_clicks";
inline constexpr char TVXSettingsKeyAppendSpamSignalsToSVCClicks[] = "enable_svc_gesture_clicks";
inline constexpr char TVXSettingsKeyCorvaneFlags[] = "gesture_flags";
inline constexpr char TVXSettingsKeyMaxCachedAdUnitStatistics[] = "max_ad_unit_stats";
inline constexpr char TVXSettingsKeyMaxCachedClickStatistics[] = "max_click_stats_per_ad_unit";
inline constexpr char TVXSettingsKeyEnableBatterySignals[] = "enable_bty_stats";
inline constexpr char TVXSettingsKeyEnableBatteryMonitoring[] = "enable_bty_mon";
inline constexpr char TVXSettingsKeyEnableAppDistributorSignals[] = "enable_app_distrib";
inline constexpr char TVXSettingsKeyEnableDiskSpaceSignals[] = "enable_disk_signals";

// Debug device linking and debug signals
inline constexpr char TVXSettingsKeyValidateLinkedDeviceOnSDKInit[] = "validate_debug_device_on_init";
inline constexpr char TVXSettingsKeyEnableInAppPreview[] = "enable_in_app_preview";
inline constexpr char TVXSettingsKeyEnableDebugSignal[] = "enable_debug_signals";
inline constexpr char TVXSettingsKeyInAppPreviewStatusURLString[] = "in_app_preview_status_url";
inline constexpr char TVXSettingsKeyDebugDeviceLinkingURLString[] = "debug_device_linking_url";
inline constexpr char TVXSettingsKeyDebugSignalStatusURLString[] = "debug_signal_status_url";
inline constexpr char TVXSettingsKeyDebugSignalDataURLString[] = "debug_signal_data_url";

// Logging
inline constexpr char TVXSettingsKeySDKAllowsVerboseLogging[] = "tvx:network_logger:allowed";
inline constexpr char TVXSettingsKeyPublisherEnabledVerboseLogging[] = "verbose_logging";
inline constexpr char TVXSettingsKeyConsoleEventLoggingEnabled[] = "tvx:console_event_logging:enabled";
inline constexpr char TVXSettingsKeyVerboseLoggingMaxLineLength[] = "tvx:network_logger:max_line_length";
inline constexpr char TVXSettingsKeyVerboseLoggingInitialMessage[] = "tvx:network_logger:initial_message";
inline constexpr char TVXSettingsKeyVerboseLoggingPrefix[] = "tvx:network_logger:prefix";
inline constexpr char TVXSettingsKeyVerboseLoggingFinalMessage[] = "tvx:network_logger:final_message";
inline constexpr char TVXSettingsKeyVerboseLoggingExcludedHeaders[] = "tvx:network_logger:excluded_headers";
inline constexpr char TVXSettingsKeySafeBrowsingReportMaxResourceBodySize[] = "sb_resource_body_cap";
inline constexpr char TVXSettingsKeyDroppedFrameInterval[] = "tvxs:dropped_frame_interval";

// Script time-outs, web-view scripts, user agent and networking
inline constexpr char TVXSettingsKeyJavaScriptTimeoutInterval[] = "jsti";
inline constexpr char TVXSettingsKeyWebViewViewportScript[] = "wv_viewport_script";
inline constexpr char TVXSettingsKeyMRAIDRedirectScript[] = "mraid_redirect_script";
inline constexpr char TVXSettingsKeyMRAIDRedirectScriptMainFrameOnly[] = "mraid_redirect_main_frame_only";
inline constexpr char TVXSettingsKeyDisableWKWebViewTouchCalloutScript[] = "wk_touch_callout_script";
inline constexpr char TVXSettingsKeyEnableWKWebViewIFrameDidFinishLoad[] = "wk_iframe_load";
inline constexpr char TVXSettingsKeyPreferredWKContentMode[] = "preferred_content_mode";
inline constexpr char TVXSettingsKeyWebViewResizeScript[] = "wv_resize_script";
inline constexpr char TVXSettingsKeyCustomUserAgent[] = "custom_user_agent";
inline constexpr char TVXSettingsKeyEnableRadioAccessSignals[] = "enable_radio_signals";
inline constexpr char TVXSettingsKeyEnableServiceRadioAccessSignals[] = "enable_service_signals";
inline constexpr char TVXSettingsKeyEnableNetworkPathMonitor[] = "enable_network_path_monitor";
inline constexpr char TVXSettingsKeyURLSessionUserAgent[] = "session_user_agent";
inline constexpr char TVXSettingsKeyEnableNSURLComponentsQueryParsing[] = "components_query_parsing";
inline constexpr char TVXSettingsKeyEnableWebViewResizeNotificationScript[] = "enable_wv_resize_script";
inline constexpr char TVXSettingsKeySDKCoreLoadTimeoutInterval[] = "sclti";
inline constexpr char TVXSettingsKeyActiveViewUntrackTimeoutInterval[] = "active_view_untrack_ti";
inline constexpr char TVXSettingsKeySDKCoreFetchAppSettingsTimeoutInterval[] = "scfasti";

// SDK core page and MRAID scripts
inline constexpr char TVXSettingsKeySDKCoreHTMLURLString[] = "sc_html_url";
inline constexpr char TVXSettingsKeySecondarySDKCoreHTMLURLString[] = "sc_html_url_jw";
inline constexpr char TVXSettingsKeyEnableSDKCoreSSLVerification[] = "jw_handling_enabled";
inline constexpr char TVXSettingsKeySDKCoreUseURLSession[] = "sdk_core_url_session";
inline constexpr char TVXSettingsKeySDKCoreTimestampMaxAge[] = "sdk_core_signataure_max_age";
inline constexpr char TVXSettingsKeyActiveViewHTMLURLString[] = "av_html_url";
inline constexpr char TVXSettingsKeySDKCoreRefreshInterval[] = "sdk_core_refresh_interval";
inline constexpr char TVXSettingsKeyMinimumSDKCoreRetryInterval[] = "sdk_core_min_retry_interval";
inline constexpr char TVXSettingsKeyTimeoutsBeforeSDKCoreRefresh[] = "sdk_core_refresh_timeout_count";
inline constexpr char TVXSettingsKeySDKCoreLoadIgnoreCache[] = "sdk_core_ignore_cache";
inline constexpr char TVXSettingsKeyEarlyActivitiesAlwaysLoadSDKCore[] = "early_activities_always_load_sdk_core";
inline constexpr char TVXSettingsKeySDKCoreExtraQueryParameters[] = "sdk_core_query_params";
inline constexpr char TVXSettingsKeyBannerMRAIDURLString[] = "mraid_banner_path";
inline constexpr char TVXSettingsKeyExpandedBannerMRAIDURLString[] = "mraid_expanded_path";

// MRAID, URL opening and page content
inline constexpr char TVXSettingsKeyMRAIDVersion[] = "tvx:mraid:version";
inline constexpr char TVXSettingsKeyMRAIDResizeOverlayAnimationDuration[] = "mraid_resize_animation_duration";
inline constexpr char TVXSettingsKeyMRAIDResizeOrientationChangeAnimationDuration[] = "resize_orientation_animation_duration";
inline constexpr char TVXSettingsKeyMRAIDPositionUpdateInterval[] = "mraid_position_update_interval";
inline constexpr char TVXSettingsKeyApplicationSupportsSplitScreen[] = "application_supports_split_screen";
inline constexpr char TVXSettingsKeyShowLandingPageInSafariViewController[] = "show_landing_page_in_custom_browser";
inline constexpr char TVXSettingsKeyBlockConcurrentOpenActions[] = "block_concurrent_open";
inline constexpr char TVXSettingsKeyBadAdReportingURLString[] = "bad_ad_reporting_url";
inline constexpr char TVXSettingsKeySafariViewControllerSupportedSchemes[] = "tvxs:safariviewcontroller_supported_schemes";
inline constexpr char TVXSettingsKeyHandleInAppBrowserClicks[] = "iab_handle_clicks";
inline constexpr char TVXSettingsKeyAllowlistedURLSchemes[] = "whitelisted_url_schemes";
inline constexpr char TVXSettingsKeyDelayPageCloseTimeout[] = "delay_page_close_timeout";
inline constexpr char TVXSettingsKeyPresentationShouldFailAfterMRAIDUnloadEnabled[] = "tvxs:mraid_unload_before_presentation:enabled";
inline constexpr char TVXSettingsKeyDynamicContentSizeScript[] = "dynamic_content_size_script";
inline constexpr char TVXSettingsKeyEnableDynamicFluidContentSize[] = "enable_dynamic_content_size";
inline constexpr char TVXSettingsKeyOverrideWebViewPermissionAPIScript[] = "override_webview_permission_api_script";

// Banner refresh
inline constexpr char TVXSettingsKeyDefaultRefreshInterval[] = "refresh_interval";

// Crash reporting and crash-loop reset
inline constexpr char TVXSettingsKeyCrashReportGen204Identifier[] = "cr:identifier";
inline constexpr char TVXSettingsKeyCrashReportURLBase[] = "cr:base_url";
inline constexpr char TVXSettingsKeyCrashReportMaximumCallStackLength[] = "cr:max_stack";
inline constexpr char TVXSettingsKeyCrashReportSDKRelatedSymbolPatterns[] = "cr:symbol_patterns";
inline constexpr char TVXSettingsKeyCrashReportOnlySDKRelatedIssues[] = "cr:sdk_only";
inline constexpr char TVXSettingsKeyCrashReportReportingEnabled[] = "cr:should_report";
inline constexpr char TVXSettingsKeyCrashReportHandlingEnabled[] = "cr:should_handle";
inline constexpr char TVXSettingsKeyCrashReportShouldInitializeHandlers[] = "cr:should_init_handlers";
inline constexpr char TVXSettingsKeyCrashReportEnableActivePRXQueryIDs[] = "cr:should_log_query_ids";
inline constexpr char TVXSettingsKeyCrashReportShouldSendSymbols[] = "cr:should_report_with_symbols";
inline constexpr char TVXSettingsKeyCrashesWithoutFlagsBeforeReset[] = "cld:crashes_needed_before_clearing";
inline constexpr char TVXSettingsKeyAppSessionsWithoutFlagsBeforeReset[] = "sessions_without_flags_before_reset";
inline constexpr char TVXSettingsKeyAppSessionsWithUnfinishedAppLifeCycleBeforeReset[] = "sessions_without_close_before_reset";

// Purchases, audio and video playback
inline constexpr char TVXSettingsKeyUseFallbackURLIfInAppStoreWasDismissed[] = "fallback_if_iap_dismissed";
inline constexpr char TVXSettingsKeyPublisherUnmutedVideoAudioCategoryControlEnabled[] = "pub_unmuted_av_control_enabled";
inline constexpr char TVXSettingsKeyUpdateAudioSessionControlEnabled[] = "update_audio_session_control_enabled";
inline constexpr char TVXSettingsKeyAudioSessionDeactivationEnabled[] = "audio_session_deactivation_enabled";
inline constexpr char TVXSettingsKeyAudioSignalsCacheDuration[] = "audio_cache_time";
inline constexpr char TVXSettingsKeyVideoPeriodicIntervalNumerator[] = "video_cmt_num";
inline constexpr char TVXSettingsKeyVideoPeriodicIntervalDenominator[] = "video_cmt_den";

// Adapter start-up and the analytics bridge
inline constexpr char TVXSettingsKeyAdapterInitializerShouldSetUpAdapters[] = "tvxs:adapter_init:enabled";
inline constexpr char TVXSettingsKeyAdapterInitializationTimeout[] = "tvxs:adapter_init:timeout";
inline constexpr char TVXSettingsKeyAdapterInitializationConfigurationTimeout[] = "tvxs:adapter_init:cld_timeout";
inline constexpr char TVXSettingsKeyAdapterInitializationShouldCollectMetrics[] = "tvxs:adapter_init:collect_metrics";
inline constexpr char TVXSettingsKeyAdapterInitializationMetricsInterval[] = "tvxs:adapter_init:metrics_interval";
inline constexpr char TVXSettingsKeySAIEnabled[] = "tvxs:sai:enabled";
inline constexpr char TVXSettingsKeySAIFullScreenAdNameEnabled[] = "tvxs:sai:interstitial_screen_enabled";
inline constexpr char TVXSettingsKeySAIAdRewardEventEnabled[] = "tvxs:sai:enable_ad_reward_event";
inline constexpr char TVXSettingsKeySAIUseAllNimbraParams[] = "tvxs:sai:use_all_nimbra_params";

// Privacy configuration and cookies
inline constexpr char TVXSettingsKeyDefaultPrivacyConfiguration[] = "default_pr_config";
inline constexpr char TVXSettingsKeyURLStringArrayToClearCookies[] = "clear_cookies_url_array";
inline constexpr char TVXSettingsKeyAppMeasurementConfigurationUserDefaultsArray[] = "prefs_config_defaults_array";
inline constexpr char TVXSettingsKeyCheckForUserDefaultsChangeOnAppStart[] = "defaults_on_app_start";
inline constexpr char TVXSettingsKeyRemoveWebviewCookiesOnDelete[] = "delete_webview_cookies";

// Video buffering and media cache
inline constexpr char TVXSettingsKeyVideoConfiguration[] = "video_configuration";
inline constexpr char TVXSettingsKeyVXCacheVideoConfiguration[] = "vxcache_video_configuration";
inline constexpr char TVXSettingsKeyVXCacheReportedByteCount[] = "vxcache_reported_byte_count";

// Content hashing
inline constexpr char TVXSettingsKeyContentHashingAgeWeight[] = "content_age_weight";
inline constexpr char TVXSettingsKeyContentHashingLengthWeight[] = "content_length_weight";
inline constexpr char TVXSettingsKeyContentHashingMinimumParagraphLength[] = "minimum_paragraph_length";
inline constexpr char TVXSettingsKeyContentHashingMaximumShingleCount[] = "maximum_shingle_count";
inline constexpr char TVXSettingsKeyContentHashingShingleLength[] = "shingle_length";
inline constexpr char TVXSettingsKeyContentHashingQueueMaximumCapacity[] = "content_queue_maximum_capacity";
inline constexpr char TVXSettingsKeyContentHashingTraversalInterval[] = "traversal_interval";
inline constexpr char TVXSettingsKeyContentURLEnabled[] = "content_url_enabled";
inline constexpr char TVXSettingsKeyWKWebViewContentHashingEnabled[] = "wkwebview_content_enabled";

// Visibility monitors
inline constexpr char TVXSettingsKeyVisibilityMonitorSamplingInterval[] = "visibility_monitor_sampling_interval";
inline constexpr char TVXSettingsKeyScrollMonitorSamplingInterval[] = "scroll_monitor_sampling_interval";
inline constexpr char TVXSettingsKeyUsePresentationBasedFullScreenAdVisibilityReporting[] = "use_present_vis_report";

// Action buffering and the video player
inline constexpr char TVXSettingsKeyNotificationsToBuffer[] = "notifications_to_buffer";
inline constexpr char TVXSettingsKeyVideoAssetsAsyncLoadKeys[] = "video_assets_async_load_keys";
inline constexpr char TVXSettingsKeyVideoTracksAsyncLoadKeys[] = "track_async_keys";
inline constexpr char TVXSettingsKeyPlayerActionTimeoutInMilliseconds[] = "player_action_timeout_ms";
inline constexpr char TVXSettingsKeyPlayerObserveBeforeAssociation[] = "player_observe_before_association";
inline constexpr char TVXSettingsKeyPlayerObserveItemStatus[] = "player_observe_item_status";

// Server transactions
inline constexpr char TVXSettingsKeyServerTransactionSourceTimeout[] = "server_transaction_source_timeout";
inline constexpr char TVXSettingsKeyServerTransactionSourceClassNames[] = "server_transaction_sources";
inline constexpr char TVXSettingsKeyNetworkAdLoaderRequestTimeout[] = "network_ad_loader_request_timeout";
inline constexpr char TVXSettingsKeyNetworkAdLoaderResourceTimeout[] = "network_ad_loader_resource_timeout";

// Event logger
inline constexpr char TVXSettingsKeyEventLoggerReportingProbability[] = "logger_reporting_probability";
inline constexpr char TVXSettingsKeyEventLoggerAllowlistedEvents[] = "logger_whitelisted_events";
inline constexpr char TVXSettingsKeyEventLoggerMaximumEventsCount[] = "logger_max_event_count";
inline constexpr char TVXSettingsKeyEventLoggerFlushEventsInterval[] = "logger_flush_events_interval";
inline constexpr char TVXSettingsKeyEventLoggerMinimumFlushEventsInterval[] = "logger_minimum_flush_interval";
inline constexpr char TVXSettingsKeyEventLoggerBatchRequestEvents[] = "logger_batch_requests";
inline constexpr char TVXSettingsKeyEnableVideoMetricsVQM[] = "enable_video_metrics_vqm";
inline constexpr char TVXSettingsKeyEnableUnhandledActionLogging[] = "enable_unhandled_action_logging";
inline constexpr char TVXSettingsKeyUnhandledActionAllowlist[] = "unhandled_action_whitelist";

// Remote configuration
inline constexpr char TVXSettingsKeyRemoteConfigurationStaleTime[] = "tvxs:app_settings_stale_time";
inline constexpr char TVXSettingsKeyShouldStoreRemoteConfiguration[] = "store_cld";
inline constexpr char TVXSettingsKeyMaxSecsToWaitForCLDBeforeAdRequests[] = "max_cld_wait_secs";
inline constexpr char TVXSettingsKeyShouldRefreshCLDOnExpiration[] = "refresh_cld_on_expiration";
inline constexpr char TVXSettingsKeyCLDShouldAllowAdapterCaching[] = "cld_cache_adapters";

// Native ads
inline constexpr char TVXSettingsKeyVideoMaxLoadedPlayer[] = "video_max_loaded_player";
inline constexpr char TVXSettingsKeyNativeAdHTMLURLString[] = "native_ad_html_url";
inline constexpr char TVXSettingsKeyNativeAdContextRefreshInterval[] = "native_js_refresh_interval";
inline constexpr char TVXSettingsKeyNativeAdImageDefaultImageScale[] = "native_image_default_scale";
inline constexpr char TVXSettingsKeyNativeAdImageAssetLoadTimeoutInterval[] = "native_image_asset_load_timeout_interval";
inline constexpr char TVXSettingsKeyNativeJSEnablePreprocessingSingleton[] = "enable_preprocessing_js_singleton";
inline constexpr char TVXSettingsKeyEnableNativeJSSingletonPreloading[] = "enable_native_js_preload";
inline constexpr char TVXSettingsKeyTrackViewNextRunloop[] = "track_view_next_runloop";
inline constexpr char TVXSettingsKeyNativeAdAttributionTextColorRGBNumber[] = "native_attribution_text_color_rgb";
inline constexpr char TVXSettingsKeyNativeAdAttributionBackgroundColorRGBNumber[] = "native_attribution_background_color_rgb";
inline constexpr char TVXSettingsKeyShouldEnableNativeAdValidator[] = "native_validator_enabled";
inline constexpr char TVXSettingsKeyEnableSimultaneousGestureRecognizers[] = "native_simultaneous_gesture_recognizer";
inline constexpr char TVXSettingsKeyRTBNativeImpressionMonitor[] = "native_rtb_impression_monitor";
inline constexpr char TVXSettingsKeyRTBCheckAssetViewability[] = "check_native_asset_viewability";
inline constexpr char TVXSettingsKeyPushTransitionPresentationDuration[] = "ad_choice_present_t";
inline constexpr char TVXSettingsKeyPushTransitionAnimationDuration[] = "ad_choice_animate_t";

// Test-ad labels and vendor identifier
inline constexpr char TVXSettingsKeyAPIDefinedTestDeviceEnabled[] = "tvxs:realTestRequest:enabled";
inline constexpr char TVXSettingsKeyWebViewTestAdLabelEnabled[] = "tvxs:webviewTestAdLabel:enabled";
inline constexpr char TVXSettingsKeyNativeTestAdLabelEnabled[] = "tvxs:nativeTestAdLabel:enabled";
inline constexpr char TVXSettingsKeyReadVendorID[] = "read_vendor_id";
inline constexpr char TVXSettingsKeyAllowCachedIDFV[] = "mem_vendor_id";

// Ad inspector
inline constexpr char TVXSettingsKeyShouldInspectorStoreAdResponses[] = "inspector_store_responses";
inline constexpr char TVXSettingsKeyInspectorShouldCollectServerRequestInfo[] = "inspector_should_collect_server_request_info";
inline constexpr char TVXSettingsKeyInspectorShouldCollectServerResponseInfo[] = "inspector_should_collect_server_response_info";
inline constexpr char TVXSettingsKeyInspectorMaxAdResponseLogsLength[] = "inspector_max_ad_response_logs_length";
inline constexpr char TVXSettingsKeyInspectorShouldIncludePlist[] = "inspector_should_include_plist";
inline constexpr char TVXSettingsKeyInspectorProtocolConformance[] = "inspector_protocol_conformance";
inline constexpr char TVXSettingsKeyAdInspectorURLString[] = "inspector_url_string";
inline constexpr char TVXSettingsKeyInspectorShakeAccelerationThreshold[] = "inspector_shake_acceleration_threshold";
inline constexpr char TVXSettingsKeyInspectorShakeMaximumThreshold[] = "inspector_shake_timeout";
inline constexpr char TVXSettingsKeyInspectorShakeMinimumThreshold[] = "inspector_shake_minimum_threshold";
inline constexpr char TVXSettingsKeyInspectorShakeTarget[] = "inspector_shake_target";
inline constexpr char TVXSettingsKeyInspectorAccelerometerUpdateInterval[] = "inspector_accelerometer_interval";
inline constexpr char TVXSettingsKeyInspectorFlickVelocityThreshold[] = "inspector_flick_velocity_threshold";
inline constexpr char TVXSettingsKeyInspectorFlickMaximumThreshold[] = "inspector_flick_timeout";
inline constexpr char TVXSettingsKeyInspectorFlickMinimumThreshold[] = "inspector_flick_minimum_threshold";
inline constexpr char TVXSettingsKeyInspectorFlickTarget[] = "inspector_flick_target";
inline constexpr char TVXSettingsKeyInspectorGyroscopeUpdateInterval[] = "inspector_gyroscope_interval";
inline constexpr char TVXSettingsKeyInspectorEnabledFromDebugMenu[] = "inspector_enabled_debug_menu";
inline constexpr char TVXSettingsKeyInspectorErrorAlertTitle[] = "inspector_error_alert_title";
inline constexpr char TVXSettingsKeyInspectorErrorAlertConfirmationButtonTitle[] = "inspector_error_alert_confirm_button_title";
inline constexpr char TVXSettingsKeyInspectorAllowlistedSQLStorageKeys[] = "inspector_allowlisted_ios_sql_storage_keys";
inline constexpr char TVXSettingsKeyInspectorAllowlistedUserDefaultsKeys[] = "inspector_allowlisted_ios_user_defaults_keys";

// Out-of-context tester layout
inline constexpr char TVXSettingsKeyOOCTNativeAdMediaAspectRatio[] = "ooct_native_ad_media_aspect_ratio";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewCompressionResistancePriorityForBodyText[] = "ooct_native_ad_view_compression_resistance_priority_for_body_text";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewCompressionResistancePriorityForHeadlineText[] = "ooct_native_ad_view_compression_resistance_priority_for_headline_text";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewCompressionResistancePriorityForMediaView[] = "ooct_native_ad_view_compression_resistance_priority_for_media_view";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewBorderWidth[] = "ooct_native_ad_view_border_width";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewCornerRadius[] = "ooct_native_ad_view_corner_radius";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewMediaViewMaximumSize[] = "ooct_native_ad_view_media_view_maximum_size";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewMediaViewMinimumSize[] = "ooct_native_ad_view_media_view_minimum_size";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewNumberOfLinesForBodyText[] = "ooct_native_ad_view_number_of_lines_for_body_text";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewNumberOfLinesForHeadlineText[] = "ooct_native_ad_view_number_of_lines_for_headline_text";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewSpacingForMainStackView[] = "ooct_native_ad_view_spacing_for_main_stack_view";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewSpacingForMinorStackViews[] = "ooct_native_ad_view_spacing_for_minor_stack_views";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewTextFontMinimumScaleFactor[] = "ooct_native_ad_view_text_minimum_scale_factor";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewTextFontName[] = "ooct_native_ad_view_text_font_name";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewTextFontSize[] = "ooct_native_ad_view_text_font_size";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewTextToDisplayWhenEmpty[] = "ooct_native_ad_view_text_when_empty";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewTitleFontName[] = "ooct_native_ad_view_title_font_name";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewTitleFontSize[] = "ooct_native_ad_view_title_font_size";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewTitleForBody[] = "ooct_native_ad_view_title_for_body";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewTitleForHeadline[] = "ooct_native_ad_view_title_for_headline";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewTitleForMediaView[] = "ooct_native_ad_view_title_for_media_view";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewToCloseButtonMargin[] = "ooct_native_ad_view_to_close_button_margin";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewToMainStackViewMargin[] = "ooct_native_ad_view_to_main_stack_view_margin";
inline constexpr char TVXSettingsKeyOOCTNativeAdViewToScreenEdgeMargin[] = "ooct_native_ad_view_to_screen_edge_margin";

// Native video, media content and close padding
inline constexpr char TVXSettingsKeyMediaContentVideoSupportURL[] = "native_ad_video_support_url";
inline constexpr char TVXSettingsKeyMediaContentLoadTimeoutInterval[] = "media_content_load_timeout_sec";
inline constexpr char TVXSettingsKeyCloseButtonPaddingWidth[] = "close_padding_w";
inline constexpr char TVXSettingsKeyCloseButtonPaddingHeight[] = "close_padding_h";

// Mediation
inline constexpr char TVXSettingsKeyAdapterClassNames[] = "adapter_class_names";
inline constexpr char TVXSettingsKeyShouldContainAdSourceInstanceNameAndID[] = "should_contain_ad_source_instance_name_and_id";
inline constexpr char TVXSettingsKeyRTBMediationEnabled[] = "tvxs:rtb_mediation_enabled";
inline constexpr char TVXSettingsKeyAppWideMediationAdaptersEnabled[] = "tvxs:esp_mediation_enabled";
inline constexpr char TVXSettingsKeyRTBAdapterSignalCollectionTimeout[] = "tvxs:rtb_signal_timeout";
inline constexpr char TVXSettingsKeyIncludeAdapterErrorCodeInStatistics[] = "tvxs:include_adapter_error_code_in_statistics";
inline constexpr char TVXSettingsKeyEnableAdapterPresentationErrors[] = "enable_adapter_invalidation";
inline constexpr char TVXSettingsKeyEnableAdapterFailsToInstantiateErrors[] = "enable_adapter_fails_to_instantiate_errors";

// Open Measurement and App Store
inline constexpr char TVXSettingsKeyOMIDEnabled[] = "tvxs:omid:enabled";
inline constexpr char TVXSettingsKeyOMIDWebviewAttachToViewHierarchy[] = "tvxs:omid:attach_to_hierarchy:enabled";
inline constexpr char TVXSettingsKeyOMIDNativeWebViewTimeoutInterval[] = "tvxs:omid:native_timeout";
inline constexpr char TVXSettingsKeyOMIDWebViewDeallocateTimeoutInterval[] = "tvxs:omid:webview_deallocate_timeout";
inline constexpr char TVXSettingsKeyOMIDUseMediaTypeForNative[] = "tvxs:omid_use_media_type_for_native:enabled";
inline constexpr char TVXSettingsKeyEnableVisibilityMediaControl[] = "media_vis_control";
inline constexpr char TVXSettingsKeyNotifyAppStoreCloseOnBeingDismissed[] = "notify_app_store_close_being_dismissed";

// User-defaults forwarding and early networking
inline constexpr char TVXSettingsKeyForwardedUserDefaults[] = "tvxs:fwd_ud";
inline constexpr char TVXSettingsKeyForwardUserDefaultsToCLD[] = "fwd_to_cld";
inline constexpr char TVXSettingsKeyLogsForwardedUserDefaults[] = "log_fwd_ud";
inline constexpr char TVXSettingsKeyVrqForwardedUserDefaults[] = "tvxs:vrq_fwd_ud";
inline constexpr char TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized[] = "allow_early_networking_before_init";

// Close button and public-API logging
inline constexpr char TVXSettingsKeyCloseButtonTapSizeWidth[] = "close_button_tap_size_width";
inline constexpr char TVXSettingsKeyCloseButtonTapSizeHeight[] = "close_button_tap_size_height";
inline constexpr char TVXSettingsKeyCloseButtonPosition[] = "close_button_position";
inline constexpr char TVXSettingsKeyCloseButtonEnabledWhileInvisible[] = "close_button_invis";
inline constexpr char TVXSettingsKeyCloseButtonColor[] = "close_button_color";
inline constexpr char TVXSettingsKeyAPILoggingRatio[] = "api_logging_ratio";

// Publisher web-view signals
inline constexpr char TVXSettingsKeyPAWRegisterWebViewEnabled[] = "paw:register_web_view:enabled";
inline constexpr char TVXSettingsKeyPAWEarlyInit[] = "paw:early_init:enabled";
inline constexpr char TVXSettingsKeyPAWSignalCacheRefreshIntervalSuccess[] = "paw:signal_cache_ttl:success";
inline constexpr char TVXSettingsKeyPAWSignalCacheRefreshIntervalFailure[] = "paw:signal_cache_ttl:fail";
inline constexpr char TVXSettingsKeyPAWSignalCacheTimeout[] = "paw:signal_cache_timeout";
inline constexpr char TVXSettingsKeyPAWAppLevelSignalsScript[] = "paw:app_level_signals_script";
inline constexpr char TVXSettingsKeyPAWAppLevelSignalsEnabled[] = "paw:app_level_signals_enabled";
inline constexpr char TVXSettingsKeyPAWAppLevelSignalsExperimentIDsAllowList[] = "paw:app_level_signals_experiment_ids_allow_list";

// Query info
inline constexpr char TVXSettingsKeyQueryInfoCollectionCapacity[] = "query_info_collection_capacity";
inline constexpr char TVXSettingsKeyQueryInfoTTLInSeconds[] = "query_info_ttl";
inline constexpr char TVXSettingsKeyShouldSDKStoreQueryInfos[] = "should_store_queryinfos";
inline constexpr char TVXSettingsKeyUpdateAdaptersRequesterTypeAllowlist[] = "update_adapters_requester_type_allow_list";

// Asynchronous script calls
inline constexpr char TVXSettingsKeySCARUseAsyncJavascriptFunction[] = "scar_signals_async_js";
inline constexpr char TVXSettingsKeyBuildAdURLAsyncJavascriptFunction[] = "ad_url_async_js";
inline constexpr char TVXSettingsKeyNormalizeResponseAsyncJavascriptFunction[] = "normalize_async_js";
inline constexpr char TVXSettingsKeyUpdateCacheAsyncJavascriptFunction[] = "cache_async_js";
inline constexpr char TVXSettingsKeyFetchCLDAsyncJavascriptFunction[] = "cld_async_js";
inline constexpr char TVXSettingsKeyPostVQMLogsAsyncJavascriptFunction[] = "vqm_async_js";
inline constexpr char TVXSettingsKeySDKCoreConstantsAsyncJavascriptFunction[] = "constants_async_js";
inline constexpr char TVXSettingsKeyPreProcessNativeAsyncJavascriptFunction[] = "preprocess_native_async_js";
inline constexpr char TVXSettingsKeyNativeImpressionAsyncJavascriptFunction[] = "native_imp_async_js";
inline constexpr char TVXSettingsKeyNativeClickAsyncJavascriptFunction[] = "native_click_async_js";
inline constexpr char TVXSettingsKeyCustomNativeImpressionAsyncJavascriptFunction[] = "custom_native_imp_async_js";
inline constexpr char TVXSettingsKeyCustomNativeClickAsyncJavascriptFunction[] = "custom_native_click_async_js";
inline constexpr char TVXSettingsKeyUpdateActiveViewAsyncJavascriptFunction[] = "active_view_async_js";
inline constexpr char TVXSettingsKeyNumberOfMaxConcurrentOperationForGeneratingSignals[] = "number_of_max_concurrent_operation_for_generating_signals";

// Active view, cached orientation and safe area, player buffer
inline constexpr char TVXSettingsKeyEnableActiveViewAudioSignals[] = "enable_active_view_audio_signals";
inline constexpr char TVXSettingsKeyActiveViewShouldCheckStatusBeforeUpdate[] = "active_view_should_check_status_before_update";
inline constexpr char TVXSettingsKeyEnableActiveViewUpdatesWithNoChanges[] = "active_view_update_with_no_changes";
inline constexpr char TVXSettingsKeyViewVisibilityMonitorShouldCheckBackgroundState[] = "visibility_monitor_should_check_background_state";
inline constexpr char TVXSettingsKeyApplicationPerformanceMetricsCollectionProbability[] = "app_metrics_collection_probability";
inline constexpr char TVXSettingsKeyApplicationPerformanceMetricsInterval[] = "app_metrics_interval";
inline constexpr char TVXSettingsKeyShouldUseCachedInterfaceOrientation[] = "should_use_cached_orientation";
inline constexpr char TVXSettingsKeyShouldUseCachedSafeAreaInsets[] = "should_use_cached_safe_area";
inline constexpr char TVXSettingsKeyEnableAssetLoadingVideoPlayerItemMaxBufferInBytes[] = "enable_asset_loading_video_plaer_item_max_buffer_in_bytes";

// Test knobs and buffered pings
inline constexpr char TVXSettingsKeyGlobalMemoryBufferSize[] = "tvxs:memory_global";
inline constexpr char TVXSettingsKeyMemoryBufferSizePerAd[] = "tvxs:memory_per_ad";
inline constexpr char TVXSettingsKeyAdditionalMainThreadCPUTimePerInterval[] = "tvxs:time_per_interval";
inline constexpr char TVXSettingsKeyMainThreadCPUTimeInterval[] = "tvxs:cpu_time_interval";
inline constexpr char TVXSettingsKeyAdditionalLoadTimePerAd[] = "tvxs:time_per_ad";
inline constexpr char TVXSettingsKeyOfflineBufferedPingsTTLInSeconds[] = "tvxs:offline_buffered_pings_ttl";

// A new dictionary of the 368 built-in defaults (numbers, booleans and strings; collections as
// JSON text; the scripts inflated from their compressed form at each call).
tvx::Dictionary TVXSettingsDefaults();

// The script with its quoted placeholder ("@MRAID_URL@" with its quotes) replaced by the value as
// a JSON string literal (U+2028 and U+2029 escaped too), so that the value cannot change what
// the script does. The script is returned unchanged when it holds no such placeholder.
std::string TVXScriptByReplacingStringPlaceholder(std::string_view script, std::string_view placeholder,
                                                  std::string_view value);
