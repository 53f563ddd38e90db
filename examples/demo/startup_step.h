#pragma once

#include <functional>

// Registers a demo adapter that finishes its set-up shortly, starts the SDK, prints the
// initialization status (every adapter's state, latency and description) and calls `done` on
// the main queue. Call before anything else starts the SDK.
void runStartupStep(std::function<void()> done);
