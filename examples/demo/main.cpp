// Demo host app: lays out a sandbox and an Info.plist, runs the main run loop and drives the
// framework against the local ad server.
#include <cstdio>
#include <filesystem>
#include <string>

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "banner_step.h"
#include "consent_step.h"
#include "fullscreen_step.h"
#include "native_step.h"
#include "partner_step.h"
#include "sdk_core_step.h"
#include "signal_step.h"
#include "startup_step.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/network/URLRouteTable.h"
#include "platform/uikit/Application.h"
#include "testing/adserver/LocalAdServer.h"

namespace {

// The sandbox sits beside the executable (in the build folder), else in the temporary folder.
std::string sandboxRoot() {
  // With the error_code overload a failed lookup sets ec instead of throwing, and the temporary
  // folder is used. An executable at /opt/build/demo gives /opt/build/demo-sandbox.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  auto base = ec ? std::filesystem::temp_directory_path() : exe.parent_path();
  return (base / "demo-sandbox").string();
}

// Returns false as soon as the folder, the JSON text, the write or the plist load fails. The
// sandbox root is set first, and the bundle folder is created before the plist is written into it.
bool layOutApp(const std::string& root) {
  tvx::Sandbox::setRoot(root);
  auto fm = tvx::FileManager::defaultManager();
  std::string bundle = root + "/DemoApp.app";
  if (!fm->createDirectoryAtPath(bundle, true)) return false;
  tvx::Value info = tvx::Value::dictionary({
      {"CFBundleIdentifier", "com.tavrix.demo"},
      {"CFBundleName", "Demo"},
      {"CFBundleShortVersionString", "1.0"},
      {"CFBundleVersion", "1"},
      {"TVXApplicationIdentifier", "vt-app-pid-3940256099942544~1458002511"},
  });
  auto text = tvx::writeJSON(info, {.pretty = true});
  tvx::ErrorRef error;
  std::string plist = bundle + "/Info.plist";
  if (!text || !fm->writeData(tvx::Data::fromString(*text), plist, true, &error) ||
      !tvx::Bundle::loadMainInfoPlist(plist, &error)) {
    // A failed JSON conversion leaves the error null, since no file call ran, so the message then
    // ends after the colon.
    std::fprintf(stderr, "Could not write the Info.plist: %s\n", error ? error->localizedDescription().c_str() : "");
    return false;
  }
  return true;
}

}  // namespace

int main() {
  // Done before anything else, on the thread that runs the main loop at the end of this function.
  tvx::RunLoop::designateMainThread();
  std::string root = sandboxRoot();
  if (!layOutApp(root)) return 1;
  std::printf("Tavrix Mobile Ads demo\n");
  std::printf("Sandbox: %s\n", root.c_str());
  std::printf("App: %s %s\n", tvx::Bundle::main()->bundleIdentifier().c_str(),
              tvx::Bundle::main()->shortVersionString().c_str());
  // The framework's hosts (under ".example") reach the local ad server through the route table.
  tvx::adserver::LocalAdServer server;
  if (!server.start()) {
    std::fprintf(stderr, "Could not start the local ad server\n");
    return 1;
  }
  auto& routes = tvx::URLRouteTable::shared();
  routes.addRoute("ads.tavrix.example", 0, server.host(), server.port());
  // Port 443 leads to the server's TLS port, so the server's own certificate authority is given to
  // the route table as well.
  routes.addRoute("ads.tavrix.example", 443, server.host(), server.tlsPort());
  routes.setTrustedCertificatesForRoutedConnections(server.certificateAuthorityPEM());
  std::printf("Local ad server: %s\n", server.baseURL().c_str());
  // Must come before the launch below: it serves the page and registers the observers that the
  // start-up's requests and notifications need.
  prepareSDKCoreStep(server);
  // The app has launched: the SDK's launch start-up runs from here.
  tvx::Application::sharedApplication()->finishLaunching();
  // The block waits in the main queue until the run loop runs. Each step takes the next one as its
  // completion callback, so they run strictly one after another. Capturing the server by reference
  // works because this function stays in run() until the last step stops the loop.
  tvx::DispatchQueue::main()->async([&server] {
    std::printf("SDK version: %s\n", TVXSDKVersionString);
    runStartupStep([&server] {
      runSDKCoreStep([&server] {
        runSignalStep([&server] {
          runConsentStep(server, [&server] {
            runFullScreenStep(server, [&server] { runBannerStep(server, [&server] { runNativeStep(server, [&server] { runPartnerStep(server, [] { tvx::RunLoop::main().stop(); }); }); }); });
          });
        });
      });
    });
  });
  // Blocks until the partner step's callback calls stop(); a step that never called its callback
  // would keep the program here.
  tvx::RunLoop::main().run();
  return 0;
}
