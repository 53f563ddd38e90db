// How a web view is built: its user content controller, its data store (cookies), the
// media and rendering switches (recorded for owners and tests; this web view renders
// nothing) and the process pool. Read once when a web view is created. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/webkit/UserContentController.h"
#include "platform/webkit/WebKitTypes.h"

namespace tvx {

class WebCookieStore;

// One pool of content processes; web views of one pool share nothing here but the identity.
class WebProcessPool : public Object {
 public:
  static std::shared_ptr<WebProcessPool> create() { return std::shared_ptr<WebProcessPool>(new WebProcessPool()); }

 private:
  WebProcessPool() = default;
};

struct WebPreferences {
  int preferredContentMode = 0;       // 0 recommended, 1 mobile, 2 desktop
  int inactiveSchedulingPolicy = -1;  // negative: not set
  bool javaScriptCanOpenWindowsAutomatically = false;
};

class WebViewConfiguration : public Object {
 public:
  static std::shared_ptr<WebViewConfiguration> create();
  // A new configuration with the same settings and the same controller, pool and store.
  std::shared_ptr<WebViewConfiguration> copy() const;

  std::shared_ptr<UserContentController> userContentController;
  std::shared_ptr<WebProcessPool> processPool;
  // The cookies pages of this configuration see (document.cookie) and send; empty: none.
  std::shared_ptr<WebCookieStore> cookieStore;
  WebPreferences preferences;

  bool suppressesIncrementalRendering = false;
  bool allowsInlineMediaPlayback = false;
  bool allowsAirPlayForMediaPlayback = true;
  uint64_t mediaTypesRequiringUserActionForPlayback = 0;
  uint64_t dataDetectorTypes = 0;
  std::string applicationNameForUserAgent;

  // Seconds a script of the page may run before the page's content ends as a hung content
  // process does; zero or less: the engine's limit (10 s). A shorter limit bounds what a
  // looping page costs the web views that share its content thread.
  double scriptTimeLimit = 0;
  // The page runs on a content thread that only web views with this set share, so that no
  // other page's script can hold it.
  bool runsOnContentThreadApart = false;
  // The bytes of script messages the page may have on their way to the main thread
  // (kMaxScriptMessageBytesInFlight unless a page must send larger ones).
  size_t maximumScriptMessageBytesInFlight = kMaxScriptMessageBytesInFlight;

 private:
  WebViewConfiguration() = default;
};

}  // namespace tvx
