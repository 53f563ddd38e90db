// Demo step: consent information from the local ad server. Main thread.
#pragma once

#include <functional>

#include "testing/adserver/LocalAdServer.h"

// Serves the consent endpoint on `server` (which must outlive the step), requests consent
// information, prints the status and calls `done` on the main queue.
void runConsentStep(tvx::adserver::LocalAdServer& server, std::function<void()> done);
