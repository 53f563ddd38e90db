/*
 * Turns the path monitor's updates into three request signals. The handler stores each path on one
 * serial queue; signal readers copy the fields there synchronously, then fill the dictionary on
 * their own thread. A reader therefore sees status and types from the same update.
 */
#include "foundation/TVXNetworkPath.h"

#include <mutex>

#include "foundation/TVXReporting.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/ThreadChecks.h"

std::shared_ptr<TVXNetworkPath> TVXNetworkPath::sharedInstance() {
  static auto* instance = new tvx::ResettableCache<std::shared_ptr<TVXNetworkPath>>("foundation.network-path", [] {
    auto path = std::make_shared<TVXNetworkPath>();
    path->start();
    return path;
  });
  // Checked at every call, ahead of the cache: turning the setting off hides an instance made
  // earlier but does not destroy it.
  if (!tvx::setting(tvx::settings::EnableNetworkPathMonitor)) return nullptr;
  return instance->get();
}

TVXNetworkPath::TVXNetworkPath()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.network-path", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::Default)) {}

TVXNetworkPath::~TVXNetworkPath() {
  if (networkMonitor_) networkMonitor_->cancel();
}

void TVXNetworkPath::start() {
  networkMonitor_ = tvx::PathMonitor::create();
  if (!networkMonitor_) {
    TVXPostErrorEvent(nullptr, "Failed to create network path monitor");
    return;
  }
  // The monitor is owned by this object, so a strong capture in its handler would be a cycle and
  // the destructor's cancel() would not be reached.
  std::weak_ptr<TVXNetworkPath> weakSelf = tvx::weakFrom(this);
  networkMonitor_->setQueue(lockQueue_);
  networkMonitor_->setUpdateHandler([weakSelf](const tvx::NetworkPath& path) {
    if (auto self = weakSelf.lock()) self->update(path);
  });
  networkMonitor_->start();
}

void TVXNetworkPath::update(const tvx::NetworkPath& path) {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  status_ = path.status;
  tvx::Array types;
  for (unsigned type : path.interfaceTypes) types.push_back(tvx::Value(static_cast<unsigned long>(type)));
  interfaceTypes_ = types;
  // An empty list leaves the last known types alone: {2, 1} followed by {} gives no current types
  // and {2, 1} as the last known.
  if (!types.empty()) lastKnownInterfaceTypes_ = std::move(types);
}

void TVXNetworkPath::addSignalEntriesToMutableDictionary(tvx::Dictionary& dictionary) const {
  tvx::Value status;
  tvx::Array types, lastTypes;
  lockQueue_->sync([&] {
    if (status_) status = tvx::Value(*status_);
    types = interfaceTypes_;
    lastTypes = lastKnownInterfaceTypes_;
  });
  TVXMutableDictionarySetObjectForKey(dictionary, "net_path_status", status);
  TVXMutableDictionarySetObjectForKey(dictionary, "net_path_types", tvx::Value(std::move(types)));
  TVXMutableDictionarySetObjectForKey(dictionary, "last_net_path_types", tvx::Value(std::move(lastTypes)));
}
