// The creatives that tests load into web views (HTML and script files kept under
// testing/creatives/) and the landing pages that ads open (under testing/pages/), served by the
// local ad server. Test thread only.
#pragma once

#include <string>

#include "testing/adserver/LocalAdServer.h"

namespace tvx::testing {

// The text of the creative file `name` (e.g. "event_recorder.html"); empty when it is missing.
std::string creativeFile(const std::string& name);

// Serves every creative file at `prefix` + its name (HTML as text/html, scripts as
// application/javascript).
void serveCreatives(adserver::LocalAdServer& server, const std::string& prefix = "/creatives/");

// Serves the landing pages kept under testing/pages/ the same way.
void serveLandingPages(adserver::LocalAdServer& server, const std::string& prefix = "/pages/");

}  // namespace tvx::testing
