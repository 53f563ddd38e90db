// Where mediation plugs its adapters into start-up and the request: the initializer that the
// start call runs, the version data of adapter classes and the record of adapter classes that
// raised exceptions. Each has a default that completes at once or answers nothing; mediation
// installs its own at load. Setters and getters: any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

class TVXInitializationStatus;

namespace tvx {

// The mediation adapter initializer. start() sets up the adapters once per process (later
// calls only add their completion) and calls the completion, on any thread, once every adapter
// set-up has ended or timed out, with the status then; with mediation disabled only the SDK's
// own entry is set up. status() answers the current status at once.
class AdapterInitializerSeam {
 public:
  virtual ~AdapterInitializerSeam() = default;
  virtual void start(bool mediationInitializationEnabled,
                     std::function<void(const std::shared_ptr<TVXInitializationStatus>& status)> completion) = 0;
  virtual std::shared_ptr<TVXInitializationStatus> status() = 0;
};
// The default completes at once with an empty status. Null restores the default.
void setAdapterInitializer(std::shared_ptr<AdapterInitializerSeam> initializer);
std::shared_ptr<AdapterInitializerSeam> adapterInitializer();

// The version data of an adapter class ("adapter_version", "sdk_version"); the default, like
// an adapter class that is not registered, gives an empty dictionary.
using AdapterVersionLookup = std::function<Dictionary(const std::string& adapterClassName)>;
void setAdapterVersionLookup(AdapterVersionLookup lookup);
Dictionary adapterVersionData(const std::string& adapterClassName);

// Whether the adapter class raised an exception during set-up or signal collection in this
// process; the default answers false.
using AdapterExceptionLookup = std::function<bool(const std::string& adapterClassName)>;
void setAdapterExceptionLookup(AdapterExceptionLookup lookup);
bool adapterClassRaisesExceptions(const std::string& adapterClassName);

}  // namespace tvx
