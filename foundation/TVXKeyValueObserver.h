// Key-value observation with a block, on the observable properties of platform objects. The
// block runs on the thread on which the property changes. Any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Object.h"

// Observes one key of an object until invalidateAndCancel(); until then it keeps itself and the
// object alive.
class TVXKeyValueObserver : public tvx::Object {
 public:
  static std::shared_ptr<TVXKeyValueObserver> create(tvx::ObjectRef object, std::string key, std::function<void()> block);

  // Ends the observation and the self-reference. A second call does nothing.
  void invalidateAndCancel();

  TVXKeyValueObserver(tvx::ObjectRef object, std::string key, std::function<void()> block);

 private:
  void observeValueForKeyPath();

  tvx::ObjectRef object_;
  std::function<void()> block_;
  const std::string key_;
  std::shared_ptr<TVXKeyValueObserver> retainCycle_;
  tvx::Object::ValueObserverId observerId_ = 0;
  std::atomic<bool> cancelled_{false};
};

// Owns an observer and cancels it when destroyed: release the controller to stop observing.
class TVXKeyValueObserverController : public tvx::Object {
 public:
  TVXKeyValueObserverController(tvx::ObjectRef object, std::string key, std::function<void()> block);
  ~TVXKeyValueObserverController() override;

 private:
  std::shared_ptr<TVXKeyValueObserver> observer_;
};
