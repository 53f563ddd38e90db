// Host name to one numeric IP address, through the platform's host resolution. Plain
// functions; any thread. The synchronous form blocks its caller for the whole lookup.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

// The first address of the resolver's list that formats, whatever its family; nullopt and a
// public request error of code 12 (written to *error when given) otherwise.
std::optional<std::string> TVXSynchronousIPAddressForHostName(const std::optional<std::string>& hostName, tvx::ErrorRef* error);
// Runs the synchronous form on the default global queue and calls the completion there, once.
void TVXIPAddressForHostName(const std::optional<std::string>& hostName,
                             std::function<void(const std::optional<std::string>& address, const tvx::ErrorRef& error)> completion);
