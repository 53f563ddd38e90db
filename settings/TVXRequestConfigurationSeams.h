// Where the request configuration reaches services it does not own. The publisher's first-party
// identifier switch belongs to the user preferences, which install the handler when they own
// the per-app identifiers; until then the switch does nothing. The test-device identifier is
// derived by the device signals, and the process-wide request configuration is held by the SDK's
// entry object; each installs its provider at load, and until both are there no device is a test
// device. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

class TVXRequestConfiguration;

namespace tvx {

// Called with the app's choice on the thread of setPublisherFirstPartyIDEnabled. Empty: none.
using PublisherFirstPartyIDHandler = std::function<void(bool enabled)>;
void setPublisherFirstPartyIDHandler(PublisherFirstPartyIDHandler handler);

// The test-device identifier of `deviceIdentifier`, or of this device when nullopt; "" when
// there is none. Called on the caller's thread. Empty: none.
using TestDeviceIdentifierProvider = std::function<std::string(const std::optional<std::string>& deviceIdentifier)>;
void setTestDeviceIdentifierProvider(TestDeviceIdentifierProvider provider);

// The process-wide request configuration, whose test-device identifiers every check reads.
// Empty: none.
using SharedRequestConfigurationProvider = std::function<std::shared_ptr<TVXRequestConfiguration>()>;
void setSharedRequestConfigurationProvider(SharedRequestConfigurationProvider provider);

}  // namespace tvx
