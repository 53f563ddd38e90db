// Demo step: a banner from the local ad server, placed in a window of the app through the public
// API; prints its delegate calls and its response info. Main thread, after the full-screen step.
#pragma once

#include <functional>

#include "testing/adserver/LocalAdServer.h"

// Serves the ad endpoint on `server` (which must outlive the step) with one banner, loads it
// into a banner view, prints what the banner's delegates hear and the response info, then calls
// `done` on the main queue once the impression was recorded (or after a time-out).
void runBannerStep(tvx::adserver::LocalAdServer& server, std::function<void()> done);
