#include "signals/TVXSignals.h"

#include <exception>

#include "foundation/TVXAsyncOperation.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXTime.h"
#include "platform/foundation/OnceCallback.h"
#include "platform/foundation/ThreadChecks.h"
#include "signals/TVXSignalSourceKeys.h"

namespace {

constexpr double kMainQueueTurnSeconds = 0.01;

// One collection's state; touched on its write queue only.
struct Collection {
  tvx::DispatchQueueRef writeQueue;
  TVXSignalMap results;
  size_t pending = 0;
  bool finished = false;
  tvx::OnceCallback<TVXSignalMap> completion;

  void finish() {
    if (finished) return;
    finished = true;
    auto done = completion;
    auto results_ = std::move(results);
    tvx::DispatchQueue::global()->async([done, results_] { done(results_); });
  }
};

// Runs a source's block; a block that throws delivers nothing.
TVXSignalRef runSignalBlock(const TVXSignalCreationBlock& block) {
  try {
    return block ? block() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

std::shared_ptr<TVXSignals> TVXSignals::sharedInstance() {
  // Reset with the shared sources it holds, so that it never serves a replaced one.
  static auto* cache = new tvx::ResettableCache<std::shared_ptr<TVXSignals>>("signals.registry", [] {
    auto signals = create();
    signals->registerBuiltInSignalSources();
    return signals;
  });
  return cache->get();
}

std::shared_ptr<TVXSignals> TVXSignals::create() { return std::make_shared<TVXSignals>(); }

TVXSignals::TVXSignals() {
  int64_t limit = tvx::setting(tvx::settings::NumberOfMaxConcurrentOperationForGeneratingSignals);
  if (limit > 0) {
    signalCreationQueue_ = tvx::OperationQueue::create("com.tavrix.morvik.n.signals-creation");
    signalCreationQueue_->setMaxConcurrentOperationCount(static_cast<long>(limit));
  }
}

bool TVXSignals::registerSignalSource(const std::string& key, std::shared_ptr<tvx::Object> source) {
  if (!source) return false;
  std::lock_guard guard(lock_);
  return sources_.emplace(key, std::move(source)).second;
}

std::shared_ptr<tvx::Object> TVXSignals::signalSourceForKey(std::string_view key) const {
  std::lock_guard guard(lock_);
  auto it = sources_.find(key);
  return it == sources_.end() ? nullptr : it->second;
}

TVXSignalSourceMap TVXSignals::signalSources() const {
  std::lock_guard guard(lock_);
  return sources_;
}

double TVXSignals::collectionTimeout() const {
  std::lock_guard guard(lock_);
  return timeout_;
}

void TVXSignals::setCollectionTimeout(double seconds) {
  std::lock_guard guard(lock_);
  timeout_ = seconds;
}

void TVXSignals::createSignalDictionaryWithSignalSources(TVXSignalSourceMap requestSources,
                                                         std::function<void(tvx::Dictionary)> completion) {
  if (!signalCreationQueue_) {
    internalCreateSignalDictionaryWithSignalSources(std::move(requestSources), std::move(completion));
    return;
  }
  auto weakSelf = tvx::weakFrom(this);
  signalCreationQueue_->addOperation(TVXAsyncOperation::create(
      [weakSelf, requestSources = std::move(requestSources), completion = std::move(completion)](tvx::Block done) {
        auto self = weakSelf.lock();
        if (!self) {
          done();
          return;
        }
        self->internalCreateSignalDictionaryWithSignalSources(requestSources, [completion, done](tvx::Dictionary d) {
          if (completion) completion(std::move(d));
          done();
        });
      }));
}

void TVXSignals::internalCreateSignalDictionaryWithSignalSources(TVXSignalSourceMap requestSources,
                                                                 std::function<void(tvx::Dictionary)> completion) {
  TVXSignalSourceMap sources = signalSources();
  for (auto& [key, source] : requestSources) sources[key] = source;
  auto weakSelf = tvx::weakFrom(this);
  tvx::DispatchQueue::global()->async([weakSelf, sources = std::move(sources), completion = std::move(completion)]() mutable {
    auto self = weakSelf.lock();
    if (!self) return;
    const double start = TVXTimeIntervalSinceBoot();
    auto global = tvx::DispatchQueue::global();
    sources[TVXSignalSourceKeyTimestamp] = std::make_shared<TVXBlockSignalSource>(global, [start] {
      return std::make_shared<TVXStaticSignal>(tvx::Dictionary{{TVXParameterSignalGenerationTimestamp, start}});
    });
    self->updatedSignalsWithSignalSources(sources, [completion](TVXSignalMap signals) {
      std::vector<TVXSignalRef> list;
      list.reserve(signals.size());
      for (auto& [key, signal] : signals) list.push_back(signal);
      tvx::Dictionary dictionary = dictionaryWithSignals(list);
      if (completion) completion(std::move(dictionary));
    });
  });
}

void TVXSignals::updatedSignalsWithSignalSources(const TVXSignalSourceMap& sources,
                                                 std::function<void(TVXSignalMap)> completion) {
  auto collection = std::make_shared<Collection>();
  collection->writeQueue =
      TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.signals-write", tvx::DispatchQueue::Type::Serial,
                                     tvx::QoS::UserInitiated);
  collection->completion = tvx::OnceCallback<TVXSignalMap>(std::move(completion));

  // Stores one delivery on the write queue; after the collection finished it is dropped.
  auto store = [collection](const std::string& key, TVXSignalRef signal) {
    collection->writeQueue->async([collection, key, signal = std::move(signal)] {
      if (collection->finished) return;
      if (signal) collection->results[key] = signal;
      if (--collection->pending == 0) collection->finish();
    });
  };

  // Every source is asked first and counted before any runs, so that the write queue never
  // sees the count change under it.
  std::vector<std::pair<tvx::DispatchQueueRef, tvx::Block>> queued;
  std::vector<tvx::Block> mainQueueBlocks;
  std::vector<std::pair<std::string, TVXAsynchronousSignalCreationBlock>> asynchronous;
  for (const auto& [key, object] : sources) {
    auto source = std::dynamic_pointer_cast<TVXSignalSource>(object);
    if (!source) continue;
    if (source->respondsToSelector(kTVXSignalUpdateQueueSelector)) {
      tvx::DispatchQueueRef queue;
      TVXSignalCreationBlock block;
      source->getSignalUpdateQueueSignalCreationBlock(queue, block);
      if (!block) {
        TVXPostErrorEvent(nullptr, "Signal source didn't provide a block.\nSignal source: %@", source->description());
      }
      tvx::Block task = [store, key = key, block = std::move(block)] { store(key, runSignalBlock(block)); };
      if (queue) {
        queued.emplace_back(std::move(queue), std::move(task));
      } else {
        mainQueueBlocks.push_back(std::move(task));
      }
    } else if (source->respondsToSelector(kTVXAsynchronousSignalSelector)) {
      TVXAsynchronousSignalCreationBlock block;
      source->getAsynchronousSignalCreationBlock(block);
      if (!block) {
        TVXPostErrorEvent(nullptr, "Signal source didn't provide a block.\nSignal source: %@", source->description());
      }
      asynchronous.emplace_back(key, std::move(block));
    }
  }
  collection->pending = queued.size() + mainQueueBlocks.size() + asynchronous.size() + 1;  // +1: the hold below

  for (auto& [queue, task] : queued) queue->async(std::move(task));

  for (auto& [key, block] : asynchronous) {
    // Only the first delivery counts; a source that throws delivers nothing.
    tvx::OnceCallback<TVXSignalRef> deliver([store, key = key](TVXSignalRef signal) { store(key, std::move(signal)); });
    deliver.allowDropping();
    try {
      if (block) {
        block([deliver](TVXSignalRef signal) { deliver(std::move(signal)); });
      } else {
        deliver(nullptr);
      }
    } catch (...) {
      deliver(nullptr);
    }
  }

  if (!mainQueueBlocks.empty()) {
    auto weakSelf = tvx::weakFrom(this);
    tvx::DispatchQueue::main()->async([weakSelf, store, blocks = std::move(mainQueueBlocks)]() mutable {
      auto self = weakSelf.lock();
      if (!self) {
        for (auto& block : blocks) block();
        return;
      }
      for (auto& block : blocks) self->mainQueueSignalUpdateBlocks_.push_back(std::move(block));
      self->runMainQueueSignalUpdateBlocks();
    });
  }

  // The bound: whatever has not arrived by then is left out.
  std::weak_ptr<Collection> weakCollection = collection;
  auto writeQueue = collection->writeQueue;
  writeQueue->afterSeconds(collectionTimeout(), [weakCollection] {
    if (auto c = weakCollection.lock()) c->finish();
  });
  store(std::string(), nullptr);  // releases the hold taken above
}

tvx::Dictionary TVXSignals::dictionaryWithSignals(const std::vector<TVXSignalRef>& signals) {
  tvx::Dictionary dictionary;
  for (const auto& signal : signals) {
    if (!signal) continue;
    try {
      signal->addSignalEntriesToMutableDictionary(dictionary);
    } catch (...) {
      // A signal that throws keeps what it wrote before; the others still write.
    }
  }
  return TVXJSONSafeDictionary(tvx::Value(std::move(dictionary)));
}

void TVXSignals::runMainQueueSignalUpdateBlocks() {
  TVX_CHECK_MAIN_THREAD();
  const double start = TVXTimeIntervalSinceBoot();
  while (!mainQueueSignalUpdateBlocks_.empty()) {
    tvx::Block block = std::move(mainQueueSignalUpdateBlocks_.front());
    mainQueueSignalUpdateBlocks_.erase(mainQueueSignalUpdateBlocks_.begin());
    block();
    if (TVXTimeIntervalSinceBoot() - start >= kMainQueueTurnSeconds) break;
  }
  if (!mainQueueSignalUpdateBlocks_.empty()) {
    auto weakSelf = tvx::weakFrom(this);
    tvx::DispatchQueue::main()->async([weakSelf] {
      if (auto self = weakSelf.lock()) self->runMainQueueSignalUpdateBlocks();
    });
  }
}
