// Names of the notifications that measurement posts and of those it listens to. Every one is
// posted on the SDK bus (foundation/TVXNotificationCenter.h) with the ad, its view or its
// presenter as sender. Constants; any thread.
#pragma once

#include "foundation/TVXAdFormatNotifications.h"
#include "foundation/TVXIntermissionNotifications.h"
#include "foundation/TVXPresenting.h"
#include "foundation/TVXView.h"

// Posted by measurement.
inline constexpr char TVXNotificationViewVisibilityDidChange[] = "com.tavrix.mt.view.visibility.changed";
inline constexpr char TVXNotificationViewViewabilityDidChange[] = "com.tavrix.view.viewability.changed";
inline constexpr char TVXNotificationViewScrollDidChange[] = "com.tavrix.mt.view.scroll.changed";
inline constexpr char TVXNotificationAdVisibilityDidChange[] = "com.tavrix.mt.ad.visibility.changed";
inline constexpr char TVXNotificationAdDidOnePixelImpression[] = "com.tavrix.ad.one-pixel-impression.did";
inline constexpr char TVXNotificationAdDidImpression[] = "com.tavrix.ad.impression.did";
inline constexpr char TVXNotificationAdDidEarnRevenue[] = "com.tavrix.ad.revenue.did";

// User-info keys.
inline constexpr char TVXViewVisibilityKeyVisible[] = "visible";
inline constexpr char TVXViewVisibilityKeyOverlayShown[] = "overlayShown";
inline constexpr char TVXViewabilityKeyWindowVisible[] = "view_is_subview_visible_window";
inline constexpr char TVXViewabilityKeyWindowBounds[] = "window_bounds";
inline constexpr char TVXViewabilityKeyViewBounds[] = "view_bounds";
inline constexpr char TVXViewabilityKeyScrollableContainersBounds[] = "scrollable_containers_bounds";
inline constexpr char TVXViewabilityKeyViewVisibleBounds[] = "view_visible_bounds";
inline constexpr char TVXAdRevenueKeyAdValue[] = "ad_value";

// Posted by the ad views, formats and presenters, and observed here (the others come with the
// headers of their posters).
inline constexpr char TVXMainThreadNotificationAdViewDidLayoutSubviews[] = "com.tavrix.mt.ad-view.layout-subviews.did";
inline constexpr char TVXMainThreadNotificationAdViewDidMoveToSuperview[] = "com.tavrix.mt.ad-view.superview-move.did";
inline constexpr char TVXNotificationOverlayViewVisible[] = "com.tavrix.ad.overlay.visible";
inline constexpr char TVXNotificationOverlayViewHidden[] = "com.tavrix.ad.overlay.hidden";
inline constexpr char TVXNotificationInterstitialWillPresent[] = "com.tavrix.mt.interstitial.present.will";
inline constexpr char TVXNotificationAdManualImpressionDid[] = "com.tavrix.ad.manual-impression.did";
// Object: the native ad; user info {"view": the view it tracks}.
inline constexpr char TVXNotificationNativeAdDidTrackView[] = "com.tavrix.mt.native-ad.track-view.did";
