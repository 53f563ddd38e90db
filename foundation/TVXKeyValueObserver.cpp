/*
 * Ties a block to the changes of one key of an object. create registers a callback that holds the
 * observer weakly, then makes the observer own itself; invalidateAndCancel undoes both, and the
 * controller calls it on destruction. An observer built by the constructor alone observes nothing.
 */
#include "foundation/TVXKeyValueObserver.h"

TVXKeyValueObserver::TVXKeyValueObserver(tvx::ObjectRef object, std::string key, std::function<void()> block)
    : object_(std::move(object)), block_(std::move(block)), key_(std::move(key)) {}

std::shared_ptr<TVXKeyValueObserver> TVXKeyValueObserver::create(tvx::ObjectRef object, std::string key,
                                                                 std::function<void()> block) {
  auto observer = std::make_shared<TVXKeyValueObserver>(std::move(object), std::move(key), std::move(block));
  if (observer->object_) {
    std::weak_ptr<TVXKeyValueObserver> weak = observer;
    observer->observerId_ = observer->object_->addValueObserver(observer->key_, [weak] {
      if (auto self = weak.lock()) self->observeValueForKeyPath();
    });
  }
  observer->retainCycle_ = observer;
  return observer;
}

void TVXKeyValueObserver::observeValueForKeyPath() {
  // Drops a change that arrives after the cancel; a block already running is not waited for.
  if (!cancelled_.load() && block_) block_();
}

void TVXKeyValueObserver::invalidateAndCancel() {
  // The exchange lets exactly one of several concurrent callers do the teardown.
  if (cancelled_.exchange(true)) return;
  if (object_ && observerId_) object_->removeValueObserver(observerId_);
  // May release this observer: nothing touches it afterwards.
  auto self = std::move(retainCycle_);
}

TVXKeyValueObserverController::TVXKeyValueObserverController(tvx::ObjectRef object, std::string key,
                                                             std::function<void()> block)
    : observer_(TVXKeyValueObserver::create(std::move(object), std::move(key), std::move(block))) {}

TVXKeyValueObserverController::~TVXKeyValueObserverController() { observer_->invalidateAndCancel(); }
