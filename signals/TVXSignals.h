// The registry of request signals: the process-wide sources under short keys, merged with the
// per-request sources of a request, all run concurrently and merged into one JSON-safe
// dictionary.
// Any thread. Collections run one at a time by default (setting
// number_of_max_concurrent_operation_for_generating_signals, read once at creation); the
// completion arrives once on the default global queue. Sources that name no queue run on the
// main queue in turns of about 10 ms, and so do those that name the main queue. A collection
// whose sources have not all delivered after collectionTimeout() seconds
// (kTVXSignalCollectionTimeout by default) finishes with what has arrived; a later delivery is
// dropped.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/OperationQueue.h"
#include "signals/TVXSignalSource.h"

// Source key to source object; an object that is no TVXSignalSource contributes nothing.
using TVXSignalSourceMap = std::map<std::string, std::shared_ptr<tvx::Object>, std::less<>>;
// Source key to the signal it delivered (keys that delivered nothing are absent).
using TVXSignalMap = std::map<std::string, TVXSignalRef, std::less<>>;

inline constexpr double kTVXSignalCollectionTimeout = 5.0;

class TVXSignals : public tvx::Object {
 public:
  // The one registry (made on first use, with the built-in sources).
  static std::shared_ptr<TVXSignals> sharedInstance();
  // A registry without sources; the built-in ones are added by registerBuiltInSignalSources.
  static std::shared_ptr<TVXSignals> create();

  // Adds a process-wide source. False (and nothing changes) when the key is taken or the
  // source is null.
  bool registerSignalSource(const std::string& key, std::shared_ptr<tvx::Object> source);
  std::shared_ptr<tvx::Object> signalSourceForKey(std::string_view key) const;
  TVXSignalSourceMap signalSources() const;

  // Collects the registry's sources and the request's (a request's source replaces the
  // registry's of the same key; "time" is always the collection's own timestamp source).
  void createSignalDictionaryWithSignalSources(TVXSignalSourceMap requestSources,
                                               std::function<void(tvx::Dictionary)> completion);
  // The same without the concurrency limit.
  void internalCreateSignalDictionaryWithSignalSources(TVXSignalSourceMap requestSources,
                                                       std::function<void(tvx::Dictionary)> completion);
  // Runs the sources; the completion gets what each delivered, once, on the global queue.
  void updatedSignalsWithSignalSources(const TVXSignalSourceMap& sources, std::function<void(TVXSignalMap)> completion);
  // Has every signal write into one dictionary and answers its JSON-safe copy.
  static tvx::Dictionary dictionaryWithSignals(const std::vector<TVXSignalRef>& signals);
  // Main queue only: runs pending main-queue blocks for about 10 ms, then yields.
  void runMainQueueSignalUpdateBlocks();

  double collectionTimeout() const;
  // Test hook.
  void setCollectionTimeout(double seconds);

  std::string description() const override { return "<TVXSignals>"; }

  TVXSignals();
  ~TVXSignals() override;

 private:
  void registerBuiltInSignalSources();
  // The registry's sources with the request's over them.
  TVXSignalSourceMap mergedSignalSources(const TVXSignalSourceMap& requestSources) const;
  // On the global queue: adds the timestamp source, runs the sources and merges their signals.
  void collect(TVXSignalSourceMap sources, std::function<void(tvx::Dictionary)> completion);
  // The collector. `mayCompleteHere`: the caller is a block of the registry's own, so the
  // completion may run on this thread (else it is always posted to the global queue).
  void runSignalSources(const TVXSignalSourceMap& sources, std::function<void(TVXSignalMap)> completion,
                        bool mayCompleteHere);

  // A main-queue source's block and the collection it delivers to.
  struct MainQueueBlock;

  mutable std::mutex lock_;  // sources_ and timeout_ only
  TVXSignalSourceMap sources_;
  double timeout_ = kTVXSignalCollectionTimeout;
  // Main queue only: the blocks waiting for a turn, from mainQueueNext_ on.
  std::vector<MainQueueBlock> mainQueueSignalUpdateBlocks_;
  size_t mainQueueNext_ = 0;
  // Main queue only: room for the signals of a turn.
  std::vector<std::pair<std::string, TVXSignalRef>> mainQueueDelivered_;
  std::shared_ptr<tvx::OperationQueue> signalCreationQueue_;
};
