// Turning the class names of a mediated ad configuration into a registered adapter or
// custom-event class that speaks the wanted interface. Names are only ever looked up in the
// class registry (TVXAdapterClassForName); nothing is loaded or made by name otherwise.
// Pure functions of the configuration and the registry; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mediation/TVXMediationAdapter.h"

// Interface name -> instance operation the class's instances must answer, tried in order.
using TVXProtocolToSelectorMap = std::vector<std::pair<std::string, std::string>>;

// The first class named in the configuration's "adapters" that conforms to an interface of the
// map and whose instances answer its operation (a class answering "mainAdapterClass" may hand
// over to that class). Null when none fits; then, when `error` is given, request error 8 saying
// why, also written to the console as "<Tavrix> ...".
TVXAdapterClassRef TVXAdapterClassFromAdConfiguration(const tvx::Value& adConfiguration, tvx::ErrorRef* error,
                                                      const TVXProtocolToSelectorMap& protocolToSelector);

// The class's name when a class with a name is given, else the first of "adapters" (nil when
// there is none).
std::optional<std::string> TVXAdNetworkClassNameFromAdapterClass(const TVXAdapterClassRef& cls,
                                                                 const tvx::Value& adConfiguration);

// The custom-event class named by the configuration's "data" "class_name" when it conforms to
// the interface; else null and, when `error` is given, request error 8 and a console line.
TVXAdapterClassRef TVXCustomEventClassWithProtocolFromAdConfiguration(const tvx::Value& adConfiguration,
                                                                      std::string_view protocolName,
                                                                      tvx::ErrorRef* error);
