// The host app's mediated ads: it registers a current-interface adapter of its own
// ("HostAppMediatedAdapter", standing in for another network's SDK) and loads one ad of each
// format that the local ad server answers with that adapter (the ad units
// "/6499/example/mediated/<format>"): a banner in its window, whose network view it taps, and an
// interstitial, a rewarded, a rewarded interstitial and an app open ad, each presented, whose
// network reports what it shows, and a native ad through an ad loader in a native ad view of the
// window, whose headline it taps. Each ad's load, impression and click (and a rewarded ad's
// reward) must reach the app's delegate once. Main thread; `done` runs once, on the main queue,
// with the steps that did not happen.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/ViewController.h"

void runMediatedSteps(const std::shared_ptr<tvx::ViewController>& root,
                      std::function<void(const std::vector<std::string>& missing)> done);
