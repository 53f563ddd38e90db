/*
 * Wraps network objects in forwarding signals, made anew each time a creation block runs. One
 * source holds its network object from the start; the other looks its path object up when a signal
 * is wanted.
 */
#include "signals/TVXNetworkSignalSources.h"

#include "foundation/TVXNetwork.h"
#include "foundation/TVXNetworkPath.h"

namespace {

class NetworkSignalSource : public TVXSignalSource {
 public:
  explicit NetworkSignalSource(std::shared_ptr<TVXNetwork> network) : network_(std::move(network)) {}
  bool respondsToSelector(std::string_view selector) const override { return selector == kTVXSignalUpdateQueueSelector; }
  void getSignalUpdateQueueSignalCreationBlock(tvx::DispatchQueueRef& queue, TVXSignalCreationBlock& block) override {
    queue = network_->signalUpdateQueue();
    // The block holds its own reference, so the network outlives the source if need be.
    block = [network = network_]() -> TVXSignalRef { return std::make_shared<TVXForwardingSignal<TVXNetwork>>(network); };
  }
  std::string description() const override { return network_->description(); }

 private:
  const std::shared_ptr<TVXNetwork> network_;
};

}  // namespace

TVXSignalSourceRef TVXNetworkSignalSource(std::shared_ptr<TVXNetwork> network) {
  // The shared object is chosen here, once, not at each collection.
  if (!network) network = TVXNetwork::sharedInstance();
  return std::make_shared<NetworkSignalSource>(std::move(network));
}

TVXSignalSourceRef TVXNetworkPathSignalSource() {
  return std::make_shared<TVXBlockSignalSource>(tvx::DispatchQueue::global(), []() -> TVXSignalRef {
    auto path = TVXNetworkPath::sharedInstance();
    // A null path means no signal for this collection; a later one looks again.
    if (!path) return nullptr;
    return std::make_shared<TVXForwardingSignal<TVXNetworkPath>>(std::move(path));
  });
}
