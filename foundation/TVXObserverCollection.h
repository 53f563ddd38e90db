// A component's registrations on the SDK bus; they end exactly when the collection is
// destroyed. Blocks should hold their owner weakly (the owner holds the collection). Any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TVXNotificationCenter.h"

class TVXObserverCollection : public tvx::Object {
 public:
  // The sentinel object that stands for every sender.
  static tvx::ObjectRef allObjects();

  // A nil object posts an error event and registers nothing.
  void addObserverForName(std::string_view name, const tvx::ObjectRef& object, tvx::OperationQueueRef queue,
                          TVXNotificationBlock block);

  ~TVXObserverCollection() override;

 private:
  std::mutex mutex_;
  std::vector<tvx::NotificationObserverTokenRef> observers_;
};
