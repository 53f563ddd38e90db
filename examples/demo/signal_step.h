// Demo step: asks for a banner signal, as an app selling through another bidding channel would,
// and prints it. Main thread, after the SDK core step.
#pragma once

#include <functional>

// Prints the signal's request ID and the start of its string (or the error), then calls `done`
// on the main queue.
void runSignalStep(std::function<void()> done);
