// The local ad server's native ad unit: a single native ad (type "6") whose images the server
// itself serves, for the demo, the host app and the tests that load a native ad end to end.
// Any thread.
#pragma once

#include <string>

#include "testing/adserver/LocalAdServer.h"

namespace tvx::adserver {

inline constexpr char kNativeAdUnit[] = "/6499/example/native";
inline constexpr char kNativeAdHeadline[] = "Morning coffee, delivered";

// Serves the ad's icon, main image and AdChoices icon (small PNGs) under /native/.
void serveNativeAdImages(LocalAdServer& server);

// The ad configurations of a response with one native ad, its images on the server, its
// renderer the single native renderer, every publisher feature granted but the app's own ad
// views.
std::string nativeAdConfigurationsJSON(const LocalAdServer& server);

}  // namespace tvx::adserver
