// The demo's mediated network: an adapter of the current interface whose interstitial, once told
// to present, reports what another network's ad would (will present, an impression, a click,
// then its dismissal a moment later). Registered as "TVXDemoMediatedAdapter". Main thread.
#pragma once

inline constexpr char kDemoMediatedAdapter[] = "TVXDemoMediatedAdapter";

void registerDemoMediatedAdapter();
