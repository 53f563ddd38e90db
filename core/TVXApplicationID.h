// The application ID of the app's Info.plist (TVXApplicationIdentifier) and its pattern
// "vt-app-pid-" + 16 digits + "~" + 10 digits. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

bool TVXIsValidTavrixMobileAdsAppID(std::string_view appID);

namespace tvx {

// The Info.plist ID when it is a string of the pattern, else none; read once per process.
std::optional<std::string> tavrixMobileAdsAppID();

}  // namespace tvx
