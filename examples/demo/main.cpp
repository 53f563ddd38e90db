// Demo host app: lays out a sandbox and an Info.plist, runs the main run loop and drives the
// framework against the local ad server.
#include <cstdio>

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"

int main() {
  tvx::RunLoop::designateMainThread();
  std::printf("Tavrix Mobile Ads demo\n");
  std::printf("SDK version: %s\n", TVXSDKVersionString);
  tvx::DispatchQueue::main()->async([] { tvx::RunLoop::main().stop(); });
  tvx::RunLoop::main().run();
  return 0;
}
