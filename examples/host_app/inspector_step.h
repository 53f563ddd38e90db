// Host-app step: the ad inspector opened from the public call. A banner is loaded first (its
// response puts the app in test mode and names the server's inspector page), then the inspector
// is opened over the key window's root view controller; the page, having received the SDK's
// state with that load's record, test-loads a banner out of context and shows it (the library's
// own tester), then reports the state to the server and closes itself. Main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Runs the step and calls `done` once the inspector has closed (or its opening failed).
void showInspector(std::function<void()> done);

// Reads the server's output (`nextServerLine` answers false when nothing more came in time) for
// the page's report, prints it and answers what is missing from it (empty: nothing).
std::vector<std::string> checkInspectorPageReport(const std::function<bool(std::string& line)>& nextServerLine);
