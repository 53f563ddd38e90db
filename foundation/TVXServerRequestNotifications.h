// The stages of one load, posted on the SDK notification centre with the server request as
// object. Constants; any thread.
#pragma once

// Opens the load, with the load.did name at the end of the list as its counterpart. Posters and
// observers have to agree on the text, so both sides should use the constant and not retype the
// string. Being inline, each constant is one array shared by the whole program, however many files
// include it.
inline constexpr char TVXNotificationServerRequestLoadWill[] = "com.tavrix.server-request.load.will";
// Most stages come as a pair whose texts differ only in the last part, will before the step and
// did after it.
inline constexpr char TVXNotificationServerRequestSignalsUpdateWill[] = "com.tavrix.server-request.signals.update.will";
inline constexpr char TVXNotificationServerRequestSignalsUpdateDid[] = "com.tavrix.server-request.signals.update.did";
inline constexpr char TVXNotificationServerRequestSDKCoreLoadWill[] = "com.tavrix.server-request.sdk-core.load.will";
inline constexpr char TVXNotificationServerRequestSDKCoreLoadDid[] = "com.tavrix.server-request.sdk-core.load.did";
inline constexpr char TVXNotificationServerRequestURLBuildWill[] = "com.tavrix.server-request.url.build.will";
inline constexpr char TVXNotificationServerRequestURLBuildDid[] = "com.tavrix.server-request.url.build.did";
// The network stage has no pair of one name: it opens with request.will and closes with
// response.did.
inline constexpr char TVXNotificationServerRequestNetworkRequestWill[] = "com.tavrix.server-request.network.request.will";
// This text starts with com.tavrix.ad and not with com.tavrix.server-request like the others here,
// so a match on that common prefix would miss it.
inline constexpr char TVXNotificationAdNetworkAdLoadBeginDid[] = "com.tavrix.ad.network-adload.begin.did";
inline constexpr char TVXNotificationServerRequestNetworkResponseDid[] = "com.tavrix.server-request.network.response.did";
// Normalising and rendering are again plain will and did pairs, listed after the network response.
inline constexpr char TVXNotificationServerRequestNormalizeResponseWill[] = "com.tavrix.server-request.normalize.response.will";
inline constexpr char TVXNotificationServerRequestNormalizeResponseDid[] = "com.tavrix.server-request.normalize.response.did";
inline constexpr char TVXNotificationServerRequestRenderWill[] = "com.tavrix.server-request.render.will";
inline constexpr char TVXNotificationServerRequestRenderDid[] = "com.tavrix.server-request.render.did";
// Pairs with load.will at the top, so the two enclose the other stages in this list.
inline constexpr char TVXNotificationServerRequestLoadDid[] = "com.tavrix.server-request.load.did";
