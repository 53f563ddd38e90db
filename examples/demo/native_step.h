// Demo step: a native ad from the local ad server's native ad unit, loaded through the ad loader
// and shown in a native ad view of the app; prints its assets and its delegate calls. Main
// thread, after the banner step.
#pragma once

#include <functional>

#include "testing/adserver/LocalAdServer.h"

// Serves the ad endpoint on `server` (which must outlive the step) with one native ad, loads it,
// prints its assets, binds it to a native ad view in a window, then calls `done` on the main
// queue once the impression was recorded (or after a time-out).
void runNativeStep(tvx::adserver::LocalAdServer& server, std::function<void()> done);
