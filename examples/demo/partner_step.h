// Demo step: a banner of the partner ad network, served by the local ad server as a mediated
// configuration for the partner adapter and shown in a window of the app; the user opens and
// closes its landing screen. Main thread, after the native step.
#pragma once

#include <functional>

#include "testing/adserver/LocalAdServer.h"

// Serves the ad endpoint on `server` (which must outlive the step) with one partner banner, loads
// it into a banner view, prints the adapter's versions, the partner view's IDs and the banner's
// delegate calls, then calls `done` on the main queue once the landing screen closed (or after a
// time-out).
void runPartnerStep(tvx::adserver::LocalAdServer& server, std::function<void()> done);
