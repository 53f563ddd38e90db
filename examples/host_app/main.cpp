// A host app over the installed framework: it loads its Info.plist, designates the main thread,
// prints the SDK versions and brings the consent status up to date with the consent server
// (printing the error when the server cannot be reached), then exits.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "TavrixMobileAds/CNSConsentInformation.h"
#include "TavrixMobileAds/CNSConstants.h"
#include "TavrixMobileAds/TavrixMobileAds.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"

namespace {

const char* consentStatusName(int64_t status) {
  switch (status) {
    case CNSConsentStatusRequired: return "required";
    case CNSConsentStatusNotRequired: return "not required";
    case CNSConsentStatusObtained: return "obtained";
    default: return "unknown";
  }
}

// The app's Info.plist, as the platform reads it: a JSON object with the plist's keys.
bool loadInfoPlist() {
  std::error_code ec;
  auto folder = std::filesystem::temp_directory_path(ec) / "tavrix-host-app";
  std::filesystem::create_directories(folder, ec);
  std::string path = (folder / "Info.plist").string();
  std::ofstream(path) << R"({"CFBundleIdentifier": "com.tavrix.hostapp", "CFBundleShortVersionString": "1.0",)"
                      << R"( "CFBundleVersion": "1", "TVXApplicationIdentifier": "vt-app-pid-3940256099942544~1458002511"})";
  tvx::ErrorRef error;
  if (!tvx::Bundle::loadMainInfoPlist(path, &error)) {
    std::fprintf(stderr, "Could not load %s: %s\n", path.c_str(), error ? error->localizedDescription().c_str() : "");
    return false;
  }
  return true;
}

}  // namespace

int main() {
  tvx::RunLoop::designateMainThread();
  if (!loadInfoPlist()) return 1;
  std::printf("SDK version: %s\n", TVXSDKVersionString);
  std::printf("Consent SDK version: %s\n", CNSVersionString);

  auto info = CNSConsentInformation::sharedInstance();
  bool done = false;
  info->requestConsentInfoUpdateWithParameters(nullptr, [&done](const tvx::ErrorRef& error) {
    if (error) {
      std::printf("Consent info update failed: %s (%s %ld)\n", error->localizedDescription().c_str(),
                  error->domain().c_str(), error->code());
    } else {
      std::printf("Consent info updated\n");
    }
    done = true;
  });
  // The completion handler runs on the main queue, which the main run loop drains.
  if (!tvx::RunLoop::main().runUntil([&done] { return done; }, 60)) {
    std::fprintf(stderr, "No answer to the consent info update\n");
    return 1;
  }
  std::printf("Consent status: %s\n", consentStatusName(info->consentStatus()));
  std::printf("Can request ads: %s\n", info->canRequestAds() ? "yes" : "no");
  return 0;
}
