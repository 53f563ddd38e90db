// Demo step: the SDK core page and the remote configuration of a real start against the local
// ad server. Main thread.
#pragma once

#include <functional>

#include "testing/adserver/LocalAdServer.h"

// Serves the SDK core page on `server` (which must outlive the step) under the framework's
// hosts, with a remote configuration and SDK core constants for the demo app, and starts
// watching. Call before the SDK starts.
void prepareSDKCoreStep(tvx::adserver::LocalAdServer& server);
// Once the start has loaded the page, fetched the remote configuration and written the
// settings the page pushed (or after 10 s), prints them and calls `done` on the main queue.
void runSDKCoreStep(std::function<void()> done);
