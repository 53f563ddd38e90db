// The local ad server that the load benchmarks run their ads against.
#pragma once

#include <memory>

#include "testing/adserver/AdEndpoint.h"
#include "testing/adserver/LocalAdServer.h"
#include "testing/adserver/SDKCorePage.h"

namespace tvx::bench {

// Names the app's bundle, lets the SDK reach the network before its start-up, starts the server,
// routes the framework's hosts to it with the SDK core page, and makes the ad endpoint with its
// standing answer. False when the server did not start.
bool startLoopbackAdServer(tvx::adserver::LocalAdServer& server, std::unique_ptr<tvx::adserver::SDKCorePage>& page,
                           std::unique_ptr<tvx::adserver::AdEndpoint>& endpoint, tvx::adserver::Response answer);

}  // namespace tvx::bench
