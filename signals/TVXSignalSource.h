// The two protocols that connect the producers of request signals to the registry: a signal
// source produces a signal, a signal writes its entries into the dictionary being built; and
// the two generic building blocks, a source made of a queue and a block, and a signal that
// holds a fixed dictionary.
// The protocol of a signal is TVXSignalProtocol, so that it is never confused with the public
// result class of a signal request. Any thread; the registry says where each block runs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// Writes a signal's parameter entries into the dictionary being built.
class TVXSignalProtocol : public tvx::Object {
 public:
  virtual void addSignalEntriesToMutableDictionary(tvx::Dictionary& dictionary) = 0;
};

using TVXSignalRef = std::shared_ptr<TVXSignalProtocol>;
// Returns the signal, or null when there is nothing to send.
using TVXSignalCreationBlock = std::function<TVXSignalRef()>;
// Called once, on any thread, with the signal or null.
using TVXSignalCompletion = std::function<void(TVXSignalRef)>;
using TVXAsynchronousSignalCreationBlock = std::function<void(TVXSignalCompletion completion)>;

// A source implements one of the two methods and says which through respondsToSelector
// ("getSignalUpdateQueue:signalCreationBlock:" or "getAsynchronousSignalCreationBlock:").
class TVXSignalSource : public tvx::Object {
 public:
  virtual bool respondsToSelector(std::string_view selector) const;
  // The queue to run the block on (null: the main queue, in time slices) and the block.
  virtual void getSignalUpdateQueueSignalCreationBlock(tvx::DispatchQueueRef& queue, TVXSignalCreationBlock& block);
  // A block that the registry calls at once with a completion.
  virtual void getAsynchronousSignalCreationBlock(TVXAsynchronousSignalCreationBlock& block);
};

using TVXSignalSourceRef = std::shared_ptr<TVXSignalSource>;

// Merges `entries` into the dictionary being built (nested dictionaries key by key).
void TVXMergeSignalEntries(tvx::Dictionary& dictionary, const tvx::Dictionary& entries);

// Makes its block at every collection, on the collecting thread: reads that may happen on any
// thread (settings) are done there, and the block for the queue keeps what must run on it.
// Immutable.
class TVXPreparedSignalSource : public TVXSignalSource {
 public:
  using Preparation = std::function<TVXSignalCreationBlock()>;
  TVXPreparedSignalSource(tvx::DispatchQueueRef queue, Preparation prepare);
  bool respondsToSelector(std::string_view selector) const override;
  void getSignalUpdateQueueSignalCreationBlock(tvx::DispatchQueueRef& queue, TVXSignalCreationBlock& block) override;
  std::string description() const override { return "<TVXPreparedSignalSource>"; }

 private:
  tvx::DispatchQueueRef queue_;
  Preparation prepare_;
};

// Runs its block on its queue at every collection. Immutable.
class TVXBlockSignalSource : public TVXPreparedSignalSource {
 public:
  TVXBlockSignalSource(tvx::DispatchQueueRef queue, TVXSignalCreationBlock signalBlock);
  std::string description() const override { return "<TVXBlockSignalSource>"; }
};

// A fixed dictionary, merged into the target (nested dictionaries key by key). Immutable.
class TVXStaticSignal : public TVXSignalProtocol {
 public:
  explicit TVXStaticSignal(tvx::Dictionary dictionary);
  void addSignalEntriesToMutableDictionary(tvx::Dictionary& dictionary) override;
  const tvx::Dictionary& dictionary() const { return dictionary_; }
  std::string description() const override;

 private:
  const tvx::Dictionary dictionary_;
};

// A signal that builds its dictionary only when its entries are written (on the collecting
// thread), so that the block that read the facts, often on the main thread, does not: `build`
// answers the dictionary, merged as a TVXStaticSignal's. Immutable; make it with
// TVXMakeDeferredSignal, one allocation.
template <class Build>
class TVXDeferredSignal : public TVXSignalProtocol {
 public:
  explicit TVXDeferredSignal(Build build) : build_(std::move(build)) {}
  void addSignalEntriesToMutableDictionary(tvx::Dictionary& dictionary) override {
    TVXMergeSignalEntries(dictionary, build_());
  }

 private:
  const Build build_;
};

template <class Build>
TVXSignalRef TVXMakeDeferredSignal(Build build) {
  return std::make_shared<TVXDeferredSignal<Build>>(std::move(build));
}

// A signal that forwards to an object with addSignalEntriesToMutableDictionary (the network
// objects of foundation, which cannot see this header). Holds the object strongly.
template <class T>
class TVXForwardingSignal : public TVXSignalProtocol {
 public:
  explicit TVXForwardingSignal(std::shared_ptr<T> object) : object_(std::move(object)) {}
  void addSignalEntriesToMutableDictionary(tvx::Dictionary& dictionary) override {
    object_->addSignalEntriesToMutableDictionary(dictionary);
  }

 private:
  std::shared_ptr<T> object_;
};

// The selectors of the two protocol methods.
inline constexpr std::string_view kTVXSignalUpdateQueueSelector = "getSignalUpdateQueue:signalCreationBlock:";
inline constexpr std::string_view kTVXAsynchronousSignalSelector = "getAsynchronousSignalCreationBlock:";
