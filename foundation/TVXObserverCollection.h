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
  // The same for a callable kept as it is in the registration.
  template <class F>
    requires TVXNotificationCallable<F>
  void addObserverForName(std::string_view name, const tvx::ObjectRef& object, tvx::OperationQueueRef queue, F&& block) {
    if (!object) return reportNilObject(name);
    keep(TVXNotificationCenter::sharedInstance()->addObserverForName(name, senderFor(object), std::move(queue),
                                                                     std::forward<F>(block)));
  }

  ~TVXObserverCollection() override;

 private:
  static void reportNilObject(std::string_view name);
  // The sender to observe: empty for allObjects().
  static const tvx::ObjectRef& senderFor(const tvx::ObjectRef& object);
  void keep(tvx::NotificationObserverTokenRef token);

  std::mutex mutex_;
  std::vector<tvx::NotificationObserverTokenRef> observers_;
};
