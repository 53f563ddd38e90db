// Demo step: an interstitial and a rewarded ad from the local ad server, each loaded through the
// public API, checked, shown over the app's root view controller and closed by its creative, then
// an interstitial served through the demo's mediated network.
// Main thread, after the SDK core step.
#pragma once

#include <functional>

#include "testing/adserver/LocalAdServer.h"

// Serves the ad endpoint on `server` (which must outlive the step) with the three ads, prints each
// ad's full-screen events in order and the reward, then calls `done` on the main queue.
void runFullScreenStep(tvx::adserver::LocalAdServer& server, std::function<void()> done);
