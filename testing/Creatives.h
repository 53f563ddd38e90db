// The creatives that tests load into web views (HTML and script files kept under
// testing/creatives/) and the landing pages that ads open (under testing/pages/), served by the
// local ad server. Test thread only.
#pragma once

#include <string>

#include "testing/adserver/LocalAdServer.h"

namespace tvx::testing {

// The text of the creative file `name` (e.g. "event_recorder.html"); empty when it is missing.
std::string creativeFile(const std::string& name);

// Serves every creative file, also those in subfolders, at `prefix` + its path below
// testing/creatives (HTML as text/html, scripts as application/javascript).
void serveCreatives(adserver::LocalAdServer& server, const std::string& prefix = "/creatives/");

// The ad server's MRAID script (creatives/mraid/mraid.js) at the paths of the default banner
// and expanded-ad MRAID URLs; each copy sets window.tvxMRAIDServedBy to "banner" or "expanded".
void serveMRAIDScript(adserver::LocalAdServer& server);

// Serves the landing pages kept under testing/pages/ (and its subfolders) the same way.
void serveLandingPages(adserver::LocalAdServer& server, const std::string& prefix = "/pages/");

}  // namespace tvx::testing
