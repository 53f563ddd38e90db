// The host app's partner step: a banner of the partner network, which the local ad server serves
// for the partner adapter, shown in the app's window. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/ViewController.h"

// Loads the partner banner into a banner view of `root`'s view, prints what its delegate hears,
// the adapter that served it and the partner view's IDs, and calls `done` with the checks that
// failed (empty when all held) once the impression was recorded or the load failed.
void showPartnerBanner(const std::shared_ptr<tvx::ViewController>& root,
                       std::function<void(const std::vector<std::string>& missing)> done);
