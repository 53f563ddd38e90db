// The local ad server that the load benchmarks run their ads against.
#pragma once

#include <memory>
#include <string>

#include "testing/adserver/AdEndpoint.h"
#include "testing/adserver/LocalAdServer.h"
#include "platform/foundation/Value.h"
#include "testing/adserver/SDKCorePage.h"

namespace tvx::bench {

// Names the app's bundle, lets the SDK reach the network before its start-up, starts the server,
// routes the framework's hosts to it with the SDK core page, and makes the ad endpoint with its
// standing answer. False when the server did not start.
bool startLoopbackAdServer(tvx::adserver::LocalAdServer& server, std::unique_ptr<tvx::adserver::SDKCorePage>& page,
                           std::unique_ptr<tvx::adserver::AdEndpoint>& endpoint, tvx::adserver::Response answer);

// The value of a script expression in the SDK core page the framework loaded (null when it
// has none, or after `wait` seconds). Runs the main run loop.
tvx::Value sdkCorePageValue(const std::string& expression, double wait = 30);

}  // namespace tvx::bench
