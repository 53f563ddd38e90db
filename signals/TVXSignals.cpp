#include "signals/TVXSignals.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <limits>

#include "foundation/TVXAsyncOperation.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXTime.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/OnceCallback.h"
#include "platform/foundation/ThreadChecks.h"
#include "signals/TVXSignalSourceKeys.h"

namespace {

constexpr double kMainQueueTurnSeconds = 0.01;
// How long after a collection posts its main-queue blocks their turn has usually delivered.
constexpr uint64_t kMainQueueTurnAwaitedNanoseconds = 500'000;
// Workers that join the collecting thread in running a collection's default-global-queue
// sources, so that one slow or stalled block does not hold back the others.
constexpr size_t kGlobalQueueHelpers = 1;

// One collection: what has arrived, how many deliveries are still out, and its bound.
struct Collection {
  using Arrived = std::vector<std::pair<std::string, TVXSignalRef>>;

  std::mutex lock;
  // Guarded by lock; room for every delivery is made before any runs, so that a delivery
  // does not allocate (the map is made by the completion, on the pool).
  Arrived arrived;
  size_t pending = 0;               // guarded by lock
  bool finished = false;            // guarded by lock
  tvx::Clock::EntryId bound = 0;    // guarded by lock
  tvx::OnceCallback<TVXSignalMap> completion;

  // Stores one delivery (nothing once the collection finished); the last one finishes it.
  // `inPlace`: the caller runs a block of the registry's own, where the completion may run
  // when it is on the default global queue (elsewhere it is posted there).
  void deliver(const std::string& key, TVXSignalRef signal, bool inPlace) {
    std::unique_lock guard(lock);
    if (finished) return;
    if (signal) arrived.emplace_back(key, std::move(signal));
    if (--pending == 0) finish(guard, inPlace);
  }

  // Several deliveries under one lock.
  void deliver(Arrived& signals, bool inPlace) {
    std::unique_lock guard(lock);
    if (finished) return;
    for (auto& [key, signal] : signals) {
      if (signal) arrived.emplace_back(std::move(key), std::move(signal));
    }
    pending -= signals.size();
    if (pending == 0) finish(guard, inPlace);
  }

  // Cancelled when the collection finishes (at once when it has).
  void setBound(tvx::Clock::EntryId entry) {
    std::unique_lock guard(lock);
    if (finished) {
      guard.unlock();
      tvx::Clock::shared().cancel(entry);
      return;
    }
    bound = entry;
  }

  // The bound passed: whatever has not arrived is left out.
  void expire() {
    std::unique_lock guard(lock);
    if (!finished) finish(guard, true);
  }

 private:
  void finish(std::unique_lock<std::mutex>& guard, bool inPlace) {
    finished = true;
    Arrived done = std::move(arrived);
    const tvx::Clock::EntryId entry = bound;
    guard.unlock();
    tvx::Clock::shared().cancel(entry);
    auto global = tvx::DispatchQueue::global();
    if (inPlace && global->isCurrent()) {
      completion(mapOf(std::move(done)));
      return;
    }
    global->async([completion = completion, done = std::move(done)]() mutable { completion(mapOf(std::move(done))); });
  }

  static TVXSignalMap mapOf(Arrived signals) {
    TVXSignalMap map;
    for (auto& [key, signal] : signals) map[std::move(key)] = std::move(signal);
    return map;
  }
};

// Runs a source's block; a block that throws delivers nothing.
TVXSignalRef runSignalBlock(const TVXSignalCreationBlock& block);

// The sources of one collection whose blocks run on the default global queue, shared by the
// threads that drain it; each block runs once.
struct GlobalBatch {
  std::shared_ptr<Collection> collection;
  std::vector<std::pair<std::string, TVXSignalCreationBlock>> blocks;
  std::atomic<size_t> next{0};

  // `inPlace` as for Collection::deliver.
  void drain(bool inPlace) {
    for (size_t i = next.fetch_add(1); i < blocks.size(); i = next.fetch_add(1)) {
      collection->deliver(blocks[i].first, runSignalBlock(blocks[i].second), inPlace);
    }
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

struct TVXSignals::MainQueueBlock {
  std::shared_ptr<Collection> collection;
  std::string key;
  TVXSignalCreationBlock block;
};

namespace {

// The signals of a main-queue turn, handed to each collection at once. `buffer`: an empty
// vector whose room is reused.
class MainQueueDeliveries {
 public:
  explicit MainQueueDeliveries(Collection::Arrived& buffer) : signals_(buffer) {}
  void add(const std::shared_ptr<Collection>& collection, std::string key, TVXSignalRef signal) {
    if (collection != collection_) flush();
    collection_ = collection;
    signals_.emplace_back(std::move(key), std::move(signal));
  }
  void flush() {
    if (collection_) collection_->deliver(signals_, false);
    collection_.reset();
    signals_.clear();
  }
  ~MainQueueDeliveries() { flush(); }

 private:
  std::shared_ptr<Collection> collection_;
  Collection::Arrived& signals_;
};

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

TVXSignals::~TVXSignals() = default;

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
        // The operation runs on the global queue already.
        self->collect(self->mergedSignalSources(requestSources), [completion, done](tvx::Dictionary d) {
          if (completion) completion(std::move(d));
          done();
        });
      }));
}

void TVXSignals::internalCreateSignalDictionaryWithSignalSources(TVXSignalSourceMap requestSources,
                                                                 std::function<void(tvx::Dictionary)> completion) {
  auto weakSelf = tvx::weakFrom(this);
  tvx::DispatchQueue::global()->async(
      [weakSelf, sources = mergedSignalSources(requestSources), completion = std::move(completion)]() mutable {
        if (auto self = weakSelf.lock()) self->collect(std::move(sources), std::move(completion));
      });
}

TVXSignalSourceMap TVXSignals::mergedSignalSources(const TVXSignalSourceMap& requestSources) const {
  TVXSignalSourceMap sources = signalSources();
  for (const auto& [key, source] : requestSources) sources[key] = source;
  return sources;
}

void TVXSignals::collect(TVXSignalSourceMap sources, std::function<void(tvx::Dictionary)> completion) {
  TVX_CHECK_ON_QUEUE(tvx::DispatchQueue::global());
  const double start = TVXTimeIntervalSinceBoot();
  sources[TVXSignalSourceKeyTimestamp] = std::make_shared<TVXBlockSignalSource>(tvx::DispatchQueue::global(), [start] {
    return std::make_shared<TVXStaticSignal>(tvx::Dictionary{{TVXParameterSignalGenerationTimestamp, start}});
  });
  runSignalSources(
      sources,
      [completion = std::move(completion)](TVXSignalMap signals) {
        std::vector<TVXSignalRef> list;
        list.reserve(signals.size());
        for (auto& [key, signal] : signals) list.push_back(signal);
        tvx::Dictionary dictionary = dictionaryWithSignals(list);
        if (completion) completion(std::move(dictionary));
      },
      true);
}

void TVXSignals::updatedSignalsWithSignalSources(const TVXSignalSourceMap& sources,
                                                 std::function<void(TVXSignalMap)> completion) {
  runSignalSources(sources, std::move(completion), false);
}

void TVXSignals::runSignalSources(const TVXSignalSourceMap& sources, std::function<void(TVXSignalMap)> completion,
                                  bool mayCompleteHere) {
  auto collection = std::make_shared<Collection>();
  collection->completion = tvx::OnceCallback<TVXSignalMap>(std::move(completion));
  auto global = tvx::DispatchQueue::global();

  // Every source is asked and counted before any runs. Blocks for the default global queue
  // run together (GlobalBatch), those for the main queue in one main-queue turn.
  auto batch = std::make_shared<GlobalBatch>();
  batch->collection = collection;
  std::vector<std::pair<tvx::DispatchQueueRef, tvx::Block>> queued;
  std::vector<MainQueueBlock> mainQueueBlocks;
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
      if (queue == global) {
        batch->blocks.emplace_back(key, std::move(block));
        continue;
      }
      if (!queue || queue->isMain()) {
        mainQueueBlocks.push_back(MainQueueBlock{collection, key, std::move(block)});
        continue;
      }
      queued.emplace_back(std::move(queue), [collection, key = key, block = std::move(block)] {
        collection->deliver(key, runSignalBlock(block), true);
      });
    } else if (source->respondsToSelector(kTVXAsynchronousSignalSelector)) {
      TVXAsynchronousSignalCreationBlock block;
      source->getAsynchronousSignalCreationBlock(block);
      if (!block) {
        TVXPostErrorEvent(nullptr, "Signal source didn't provide a block.\nSignal source: %@", source->description());
      }
      asynchronous.emplace_back(key, std::move(block));
    }
  }

  {
    std::lock_guard guard(collection->lock);
    collection->pending = batch->blocks.size() + queued.size() + mainQueueBlocks.size() + asynchronous.size() + 1;  // +1: held below
    collection->arrived.reserve(collection->pending);
  }

  const bool expectMainQueueTurn = !mainQueueBlocks.empty();
  if (expectMainQueueTurn) {
    auto weakSelf = tvx::weakFrom(this);
    tvx::DispatchQueue::main()->async([weakSelf, blocks = std::move(mainQueueBlocks)]() mutable {
      auto self = weakSelf.lock();
      if (!self) {
        Collection::Arrived buffer;
        MainQueueDeliveries deliveries(buffer);
        for (auto& item : blocks) deliveries.add(item.collection, std::move(item.key), runSignalBlock(item.block));
        return;
      }
      auto& pending = self->mainQueueSignalUpdateBlocks_;
      if (self->mainQueueNext_ == pending.size()) {
        pending.clear();
        self->mainQueueNext_ = 0;
      }
      std::move(blocks.begin(), blocks.end(), std::back_inserter(pending));
      self->runMainQueueSignalUpdateBlocks();
    });
  }

  // The bound: whatever has not arrived by then is left out. Armed before this thread calls
  // or runs any block.
  std::weak_ptr<Collection> weakCollection = collection;
  const double timeout = collectionTimeout();
  const int64_t timeoutNanoseconds = timeout >= 9.2e9 ? std::numeric_limits<int64_t>::max()
                                                      : static_cast<int64_t>(std::max(timeout, 0.0) * 1e9);
  auto bound = tvx::Clock::shared().schedule(
      tvx::dispatchTimeDeadline(tvx::dispatchTime(tvx::kDispatchTimeNow, timeoutNanoseconds)), [weakCollection] {
        tvx::DispatchQueue::global()->async([weakCollection] {
          if (auto c = weakCollection.lock()) c->expire();
        });
      });
  collection->setBound(bound);

  for (auto& [key, block] : asynchronous) {
    // Only the first delivery counts; a source that throws delivers nothing.
    tvx::OnceCallback<TVXSignalRef> deliver(
        [collection, key = key](TVXSignalRef signal) { collection->deliver(key, std::move(signal), false); });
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

  for (auto& [queue, task] : queued) queue->async(std::move(task));

  if (!batch->blocks.empty()) {
    // This thread takes a share of the batch when it is the global queue's.
    const bool here = global->isCurrent();
    const size_t workers = std::min(batch->blocks.size(), kGlobalQueueHelpers + 1) - (here ? 1 : 0);
    for (size_t i = 0; i < workers; i++) global->async([batch] { batch->drain(true); });
    if (here) batch->drain(mayCompleteHere);
  }

  collection->deliver(std::string(), nullptr, mayCompleteHere);  // releases the hold taken above
  // The main-queue turn, most often the last delivery, posts the merge to the pool: the pool
  // thread that polls for work keeps polling until the turn is likely done, so that the main
  // thread need not wake one.
  if (expectMainQueueTurn) tvx::dispatchPoolExpectWorkWithin(kMainQueueTurnAwaitedNanoseconds);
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
  return TVXJSONSafeDictionary(std::move(dictionary));
}

void TVXSignals::runMainQueueSignalUpdateBlocks() {
  TVX_CHECK_MAIN_THREAD();
  const double start = TVXTimeIntervalSinceBoot();
  {
    MainQueueDeliveries deliveries(mainQueueDelivered_);
    auto& pending = mainQueueSignalUpdateBlocks_;
    while (mainQueueNext_ < pending.size()) {
      MainQueueBlock item = std::move(pending[mainQueueNext_++]);
      TVXSignalRef signal = runSignalBlock(item.block);
      deliveries.add(item.collection, std::move(item.key), std::move(signal));
      if (TVXTimeIntervalSinceBoot() - start >= kMainQueueTurnSeconds) break;
    }
  }
  if (mainQueueNext_ == mainQueueSignalUpdateBlocks_.size()) {
    mainQueueSignalUpdateBlocks_.clear();
    mainQueueNext_ = 0;
    return;
  }
  auto weakSelf = tvx::weakFrom(this);
  tvx::DispatchQueue::main()->async([weakSelf] {
    if (auto self = weakSelf.lock()) self->runMainQueueSignalUpdateBlocks();
  });
}
