// Test helpers of the measurement tests: a recorder of bus notifications and a stand-in ad that
// owns monitors. Test thread; the recorder records on any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/TVXEventContext.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXObserverCollection.h"

namespace tvx::testing {

// Records every notification of the names sent by the sender (any sender when null). The
// registration does not keep the sender alive (the recorded notifications do).
class BusRecorder {
 public:
  BusRecorder(std::vector<std::string> names, const ObjectRef& sender)
      : state_(std::make_shared<State>()), observers_(std::make_shared<TVXObserverCollection>()) {
    const Object* only = sender.get();
    for (auto& name : names) {
      observers_->addObserverForName(name, TVXObserverCollection::allObjects(), nullptr,
                                     [state = state_, only](const Notification& n) {
                                       if (only && n.object.get() != only) return;
                                       std::lock_guard lock(state->mutex);
                                       state->received.push_back(n);
                                     });
    }
  }
  std::vector<Notification> all() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
  }
  std::vector<Notification> named(const std::string& name) const {
    std::vector<Notification> out;
    for (auto& n : all())
      if (n.name == name) out.push_back(n);
    return out;
  }
  size_t count(const std::string& name) const { return named(name).size(); }
  void clear() {
    std::lock_guard lock(state_->mutex);
    state_->received.clear();
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<Notification> received;
  };
  std::shared_ptr<State> state_;
  std::shared_ptr<TVXObserverCollection> observers_;
};

// An ad as measurement sees it: an event context and the monitors it keeps alive.
class MeasuredAd : public Object, public TVXEventContextSource {
 public:
  MeasuredAd() : context_(TVXEventContext::createWithParent(TVXEventContext::rootContext(), "ad")) {}
  TVXEventContextRef context() const override { return context_; }
  void addMonitor(const ObjectRef& monitor) {
    std::lock_guard lock(mutex_);
    if (monitor) monitors_.push_back(monitor);
  }
  size_t monitorCount() const {
    std::lock_guard lock(mutex_);
    return monitors_.size();
  }
  void removeMonitors() {
    std::lock_guard lock(mutex_);
    monitors_.clear();
  }

 private:
  TVXEventContextRef context_;
  mutable std::mutex mutex_;
  std::vector<ObjectRef> monitors_;
};

}  // namespace tvx::testing
