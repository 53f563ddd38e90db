// Demo step: consent information from the local ad server. Main thread.
#pragma once

#include <functional>

// Requests consent information, prints the status and calls `done` on the main queue.
void runConsentStep(std::function<void()> done);
