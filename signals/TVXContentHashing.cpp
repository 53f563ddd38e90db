/*
 * Turns on-screen text into a fingerprint in stages: a timer tick walks the view tree, text goes
 * to the serial queue, paragraphs become tokens, runs of tokens become rolling hashes, and a
 * bounded heap keeps the top ones for the digest. The walk's content then enters a queue from
 * which the signal serves the best score, lowering it as it does. Contents change on the serial
 * queue without a lock. Tasks there must not take the controller's mutex, since
 * startContentHashing waits for that queue while holding it.
 */
#include "signals/TVXContentHashing.h"

#include <atomic>
#include <algorithm>

#include "foundation/TVXBase64.h"
#include "foundation/TVXCharacterSets.h"
#include "foundation/TVXHash.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXWindowHelpers.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/StringUTF16.h"
#include "platform/foundation/UTF8.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"
#include "platform/webkit/WebView.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "signals/TVXSignals.h"

namespace {

// M is below 2^31, so the product of two values reduced by it fits in 64 bits; the hashes below
// rely on this and reduce after each multiplication.
constexpr uint64_t M = TVXContentHashModulus;
constexpr uint64_t B = TVXContentHashBase;

uint32_t murmur(const std::string& token) { return TVXMurmurHash3(token.data(), token.size(), 0); }

// Tuples are arrays [token count, hash, tokens]: fewer tokens first, then the smaller hash.
TVXComparisonResult compareTuples(const tvx::Value& a, const tvx::Value& b, void*) {
  const auto& x = a.arrayValue();
  const auto& y = b.arrayValue();
  // The tokens at index 2 take no part: two tuples with equal count and hash compare as the same.
  // [5, 900] comes before [6, 10], because the count decides first.
  for (size_t i = 0; i < 2; ++i) {
    int64_t l = x.at(i).integerValue(), r = y.at(i).integerValue();
    if (l != r) return l < r ? TVXComparisonResult::Ascending : TVXComparisonResult::Descending;
  }
  return TVXComparisonResult::Same;
}

TVXContent::Weights weightsFromSettings() {
  TVXContent::Weights w;
  w.ageWeight = static_cast<int64_t>(tvx::setting(tvx::settings::ContentHashingAgeWeight));
  w.lengthWeight = static_cast<int64_t>(tvx::setting(tvx::settings::ContentHashingLengthWeight));
  w.maximumShingleCount = tvx::setting(tvx::settings::ContentHashingMaximumShingleCount);
  // Clamped before the cast, since a negative setting would become a huge unsigned length and drop
  // every paragraph.
  w.minimumParagraphLength = static_cast<uint64_t>(std::max<int64_t>(0, tvx::setting(tvx::settings::ContentHashingMinimumParagraphLength)));
  w.shingleLength = static_cast<uint64_t>(std::max<int64_t>(1, tvx::setting(tvx::settings::ContentHashingShingleLength)));
  return w;
}

}  // namespace

TVXContent::TVXContent(int64_t sequenceNumber) : TVXContent(sequenceNumber, weightsFromSettings()) {}

TVXContent::TVXContent(int64_t sequenceNumber, Weights weights)
    : weights_(weights), heap_(compareTuples), sequenceNumber_(sequenceNumber) {
  // Weights passed in directly skip the clamp of weightsFromSettings, and rollingHashes gives no
  // hashes for a length of 0.
  if (weights_.shingleLength == 0) weights_.shingleLength = 1;
}

void TVXContent::updateContentWithText(std::string_view text) {
  if (text.empty()) return;
  std::vector<std::string_view> kept;
  size_t start = 0;
  // The bound includes text.size(), so text ending in a newline yields one last empty paragraph,
  // which the length > 0 test drops even when the minimum is 0. Lengths count UTF-16 units, not
  // bytes.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view paragraph = text.substr(start, end - start);
    size_t length = tvx::utf16Length(paragraph);
    if (length >= weights_.minimumParagraphLength && length > 0) {
      kept.push_back(paragraph);
      totalLength_ += static_cast<int64_t>(length);
    }
    start = end + 1;
  }
  // The length is the running total over all texts of this content. With both weights 1, 40 kept
  // units in walk 3 score 43. A text that doesn't raise the score is not hashed, and the
  // fingerprint stays as it was.
  int64_t candidate = weights_.lengthWeight * totalLength_ + weights_.ageWeight * sequenceNumber_;
  if (candidate <= score_) return;
  score_ = candidate;
  for (auto paragraph : kept) selectShinglesFromTokens(tokens(tvx::lowercased(paragraph)));
  fingerprint_ = shingleHash();
}

// Splits by UTF-16 unit: a unit of the first set is a token alone and ends the run before it,
// units of the second set gather into a run, and anything else only ends the run. Surrogates count
// as separators, so characters outside the basic plane, such as emoji, yield no token.
std::vector<std::string> TVXContent::tokens(std::string_view paragraph) {
  const auto& sets = TVXCharacterSets::sharedInstance();
  std::vector<std::string> result;
  std::u16string current;
  auto emit = [&] {
    if (current.empty()) return;
    result.push_back(tvx::toUTF8(current));
    current.clear();
  };
  for (char16_t unit : tvx::toUTF16(paragraph)) {
    bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
    if (!surrogate && sets.characterDelimitedSet().contains(unit)) {
      emit();
      result.push_back(tvx::toUTF8(std::u16string(1, unit)));
    } else if (!surrogate && sets.spaceDelimitedSet().contains(unit)) {
      current.push_back(unit);
    } else {
      emit();
    }
  }
  emit();
  return result;
}

// The sum wraps in 32 bits before the reduction, and both steps shape the value: a murmur hash of
// 2147483649 wraps to 0, while 1 gives 2147483648 and then 1073676289.
uint64_t TVXContent::tokenValue(const std::string& token) {
  uint32_t shifted = murmur(token) + 2147483647u;  // modulo 2^32
  return shifted % M;
}

// A polynomial in B with the first token at the highest power: x, y, z give ((x * B + y) * B + z)
// mod M. Needs begin below the token count and end no greater than it, as only the first access is
// checked.
uint64_t TVXContent::windowHash(const std::vector<std::string>& tokens, size_t begin, size_t end) {
  uint64_t h = tokenValue(tokens.at(begin));
  for (size_t i = begin + 1; i < end; ++i) h = (h * B % M + tokenValue(tokens[i])) % M;
  return h;
}

std::vector<uint64_t> TVXContent::rollingHashes(const std::vector<std::string>& tokens, uint64_t k) {
  std::vector<uint64_t> hashes;
  const size_t n = tokens.size();
  if (n == 0 || k == 0) return hashes;
  uint64_t h = windowHash(tokens, 0, std::min<size_t>(n, k));
  hashes.push_back(h);
  if (n <= k) return hashes;
  // Computes p = B^(k-1) mod M by squaring, the weight of a window's first token. For k = 6, e is
  // 5 (binary 101), so p takes in B and B^4 and ends as B^5.
  uint64_t p = 1, base = B, e = k - 1;
  while (e) {
    if (e & 1) p = p * base % M;
    base = base * base % M;
    e >>= 1;
  }
  // Each step drops the first token, shifts by B and adds the next token. With 8 tokens and k = 6
  // it runs twice, giving three hashes with the first. Adding M before subtracting keeps the
  // unsigned difference from wrapping below zero.
  for (size_t a = 0; a + k < n; ++a) {
    uint64_t removed = tokenValue(tokens[a]) * p % M;
    h = (tokenValue(tokens[a + k]) + (h + M - removed) % M * B % M) % M;
    hashes.push_back(h);
  }
  return hashes;
}

void TVXContent::selectShinglesFromTokens(const std::vector<std::string>& tokens) {
  const size_t k = weights_.shingleLength;
  std::vector<uint64_t> hashes = rollingHashes(tokens, k);
  for (size_t a = 0; a < hashes.size(); ++a) {
    // Hash a belongs to the window starting at token a. The end is clamped for a paragraph shorter
    // than k: 4 tokens with k = 6 give one shingle of all 4.
    size_t end = std::min(tokens.size(), a + k);
    updateHeapWithHash(hashes[a], std::vector<std::string>(tokens.begin() + static_cast<long>(a), tokens.begin() + static_cast<long>(end)));
  }
}

void TVXContent::updateHeapWithHash(uint64_t hash, std::vector<std::string> shingle) {
  const auto maximum = static_cast<size_t>(std::max<int64_t>(0, weights_.maximumShingleCount));
  if (maximum == 0) return;
  bool room = heap_.count() < maximum;
  // Reached only when the heap is full, and so not empty, because a maximum of 0 has already
  // returned. A hash no greater than the minimum's is turned away before its tuple is built.
  if (!room && static_cast<uint64_t>(heap_.minimum().arrayValue().at(1).integerValue()) >= hash) return;
  tvx::Array words(shingle.begin(), shingle.end());
  tvx::Value tuple(tvx::Array{tvx::Value(static_cast<int64_t>(shingle.size())), tvx::Value(static_cast<int64_t>(hash)), tvx::Value(std::move(words))});
  // Text repeated on the screen takes a single place in the heap.
  if (heap_.containsObject(tuple)) return;
  heap_.addObjectToHeap(std::move(tuple));
  // The heap briefly holds one tuple too many, then loses its smallest. That may be the one just
  // added: a shingle with fewer tokens ranks below longer ones whatever its hash.
  if (heap_.count() > maximum) heap_.removedMinimum();
}

std::string TVXContent::shingleHash() const {
  auto sorted = heap_.sortedObjects();
  if (!sorted) return "";
  tvx::Data bytes;
  for (const auto& tuple : *sorted) {
    std::vector<uint8_t> folded;
    for (const auto& token : tuple.arrayValue().at(2).arrayValue()) {
      uint32_t h = murmur(token.stringValue());
      // Folds the token's 32-bit hash to one byte by XOR of its four bytes: 0x12345678 gives 0x08.
      // The digest is taken over one such byte per token, so ten shingles make 40 bytes before
      // base64.
      folded.push_back(static_cast<uint8_t>((h ^ (h >> 8) ^ (h >> 16) ^ (h >> 24)) & 0xFF));
    }
    auto digest = TVXMD5DataForNSData(tvx::Data(std::move(folded)));
    if (digest && digest->length() >= 4) bytes.append(digest->bytes(), 4);
  }
  return TVXBase64WebSafeEncodedStringForData(bytes);
}

// The map and the number list must hold the same numbers, since the list alone decides which
// content is evicted first.
void TVXContentQueue::remove(int64_t sequenceNumber) {
  contents_.erase(sequenceNumber);
  sequenceNumbers_.erase(std::remove(sequenceNumbers_.begin(), sequenceNumbers_.end(), sequenceNumber), sequenceNumbers_.end());
}

void TVXContentQueue::enqueueContent(const TVXContentRef& content) {
  if (!content || size_ == 0) return;
  const int64_t number = content->sequenceNumber();
  if (contents_.count(number)) {
    contents_[number] = content;  // already queued: replaced in place
    return;
  }
  while (contents_.size() >= size_ && !sequenceNumbers_.empty()) {
    int64_t oldest = sequenceNumbers_.front();
    sequenceNumbers_.erase(sequenceNumbers_.begin());
    contents_.erase(oldest);
  }
  contents_[number] = content;
  sequenceNumbers_.push_back(number);
}

void TVXContentQueue::deduplicate(const TVXContentRef& content) {
  if (!content) return;
  // Numbers are gathered first because erasing from the map inside the loop would invalidate its
  // iterator.
  std::vector<int64_t> doomed;
  for (const auto& [number, stored] : contents_) {
    if (stored == content || stored->fingerprint() != content->fingerprint()) continue;
    doomed.push_back(std::min(number, content->sequenceNumber()));
  }
  for (int64_t number : doomed) remove(number);
}

TVXContentRef TVXContentQueue::contentWithHighestScore() const {
  TVXContentRef best;
  for (const auto& [number, content] : contents_) {
    // On a tie the strict comparison keeps the lower walk number, as the map runs in ascending
    // order.
    if (content->score() > 0 && (!best || content->score() > best->score())) best = content;
  }
  return best;
}

TVXViewHierarchyTraverser::TVXViewHierarchyTraverser()
    : queue_(tvx::DispatchQueue::create("com.tavrix.morvik.n.view-hierarchy", tvx::DispatchQueue::Type::Serial, tvx::QoS::Utility)) {}

// Lists the whole tree at once but visits the views later, through the serial queue. Subviews are
// pushed in order and popped from the back, so a root with children A and B is visited as root, B,
// A. The main thread must not wait on queue_, whose tasks wait for the main thread.
void TVXViewHierarchyTraverser::traverseView(const std::shared_ptr<tvx::View>& root, TraversalBlock block, CompletionBlock completion) {
  if (!completion) return;
  if (!root || !block || *traversing_) {
    tvx::DispatchQueue::main()->async([completion] { completion(false); });
    return;
  }
  *traversing_ = true;
  const int64_t number = ++sequenceNumber_;
  auto shared = std::make_shared<TraversalBlock>(std::move(block));
  std::vector<std::shared_ptr<tvx::View>> stack{root};
  while (!stack.empty()) {
    std::weak_ptr<tvx::View> weak = stack.back();
    stack.pop_back();
    // The task holds the view weakly, so a view freed before its turn is skipped rather than kept
    // alive by the walk.
    queue_->async([weak, shared, number] {
      tvx::DispatchQueue::main()->sync([&] {
        if (auto view = weak.lock()) (*shared)(view, number);
      });
    });
    if (auto view = weak.lock()) {
      for (const auto& subview : view->subviews()) stack.push_back(subview);
    }
  }
  // Queued behind every view's task, so it runs after the last visit. The flag is captured by
  // shared pointer and outlives the traverser; it is cleared after the completion, so a walk
  // started inside the completion is refused.
  queue_->async([completion, flag = traversing_] {
    tvx::DispatchQueue::main()->async([completion, flag] {
      completion(true);
      *flag = false;
    });
  });
}

namespace {

// What one walk shares between its views' blocks and its completion. Main thread, but for
// `content`, which is set on the main thread before any serial-queue task reads it.
struct WalkState {
  TVXContentRef content;
  bool finished = false;  // a web view's later answer enqueues the content again
  bool webTextEnabled = false;
};

}  // namespace

namespace {
// Set once the shared controller exists; the test reset leaves a controller it never made alone
// (making one would read the settings and open their store).
std::atomic<bool> gSharedControllerMade{false};
}  // namespace

std::shared_ptr<TVXContentHashingController> TVXContentHashingController::sharedInstance() {
  static auto instance = [] {
    auto controller = std::make_shared<TVXContentHashingController>();
    controller->observeSettingsUpdates();
    gSharedControllerMade = true;
    return controller;
  }();
  return instance;
}

void TVXContentHashingController::observeSettingsUpdates() {
  // The observer holds the controller weakly, so the controller must already be owned by a shared
  // pointer when this is called, hence not from its constructor.
  auto weakSelf = tvx::weakFrom(this);
  observers_->addObserverForName(TVXNotificationDidUpdateSettings, TVXObserverCollection::allObjects(), tvx::OperationQueue::mainQueue(),
                                 [weakSelf](const tvx::Notification&) {
                                   auto self = weakSelf.lock();
                                   if (!self) return;
                                   if (tvx::setting(tvx::settings::ContentURLEnabled)) {
                                     // Does nothing while already running, so a changed interval
                                     // or capacity takes effect only after a stop and a new start.
                                     self->startContentHashing();
                                   } else {
                                     self->stopContentHashing();
                                   }
                                 });
}

namespace {
const bool kResetRegistered = tvx::registerResetHook("signals.content-hashing", [] {
  if (!gSharedControllerMade) return;
  auto controller = TVXContentHashingController::sharedInstance();
  controller->stopContentHashing();
  controller->resetContents();
});
}  // namespace

void TVXContentHashingController::resetContents() {
  int64_t capacity = tvx::setting(tvx::settings::ContentHashingQueueMaximumCapacity);
  // Waits its turn behind texts already queued. Calling this from the serial queue would deadlock.
  serialQueue_->sync([&] { contentQueue_ = std::make_shared<TVXContentQueue>(capacity); });
}

TVXContentHashingController::TVXContentHashingController()
    : contentQueue_(std::make_shared<TVXContentQueue>(tvx::setting(tvx::settings::ContentHashingQueueMaximumCapacity))),
      serialQueue_(tvx::DispatchQueue::create("com.tavrix.morvik.n.content-hashing", tvx::DispatchQueue::Type::Serial, tvx::QoS::UserInteractive)),
      observers_(std::make_shared<TVXObserverCollection>()) {}

void TVXContentHashingController::syncOnSerialQueue(const tvx::Block& block) { serialQueue_->sync(block); }

bool TVXContentHashingController::running() const {
  std::lock_guard lock(mutex_);
  return scheduler_ != nullptr;
}

void TVXContentHashingController::startContentHashing() {
  std::lock_guard lock(mutex_);
  if (scheduler_) return;
  int64_t capacity = tvx::setting(tvx::settings::ContentHashingQueueMaximumCapacity);
  double interval = tvx::setting(tvx::settings::ContentHashingTraversalInterval);
  // The new queue comes with a new traverser, whose walk numbers start again at 1 and would
  // otherwise meet old contents under the same numbers.
  serialQueue_->sync([&] { contentQueue_ = std::make_shared<TVXContentQueue>(capacity); });
  traverser_ = std::make_shared<TVXViewHierarchyTraverser>();
  // A strong capture would form a cycle, the controller owning the scheduler and the scheduler's
  // block owning the controller.
  std::weak_ptr<TVXContentHashingController> weak = tvx::sharedFrom(this);
  scheduler_ = TVXScheduler::create(interval, tvx::DispatchQueue::main(), [weak] {
    if (auto self = weak.lock()) self->walkScreen();
  });
  scheduler_->start();
}

// Queued contents stay, so a fingerprint can still be served after a stop; a walk under way runs
// to its end.
void TVXContentHashingController::stopContentHashing() {
  std::lock_guard lock(mutex_);
  if (scheduler_) scheduler_->stop();
  scheduler_ = nullptr;
}

void TVXContentHashingController::walkScreen() {
  std::shared_ptr<TVXViewHierarchyTraverser> traverser;
  {
    std::lock_guard lock(mutex_);
    // Lets a walk run without a prior start. The lock covers only this pointer and is released
    // before the views are touched.
    if (!traverser_) traverser_ = std::make_shared<TVXViewHierarchyTraverser>();
    traverser = traverser_;
  }
  std::shared_ptr<tvx::View> root;
  if (auto controller = TVXTopViewControllerForWindow(TVXMainWindow())) root = controller->view();
  auto state = std::make_shared<WalkState>();
  state->webTextEnabled = tvx::setting(tvx::settings::WKWebViewContentHashingEnabled);
  auto serial = serialQueue_;
  // The queue is read on the serial queue at each use, so a restart's new queue is the one filled.
  auto enqueue = [this, state] {
    if (!state->content || state->content->fingerprint().empty()) return;
    // Deduplicating first means that an unchanged screen, walked again, replaces its older content
    // instead of filling the queue with copies.
    contentQueue_->deduplicate(state->content);
    contentQueue_->enqueueContent(state->content);
  };
  traverser->traverseView(
      root,
      [state, serial, enqueue](const std::shared_ptr<tvx::View>& view, int64_t number) {
        // Made at the first visited view, so all views of a walk add to one content. It stays null
        // when no view was visited, which enqueue checks.
        if (!state->content) state->content = std::make_shared<TVXContent>(number);
        auto content = state->content;
        if (auto web = std::dynamic_pointer_cast<tvx::WebView>(view); web && state->webTextEnabled) {
          web->evaluateJavaScript("document.body.innerText", [state, serial, content, enqueue](const tvx::Value& result, const tvx::ErrorRef&) {
            if (!result.isString()) return;
            // Read before the hop to the serial queue. An answer that comes during the walk is
            // queued ahead of the walk's own enqueue and needs none; a later one must enqueue the
            // content again with its new fingerprint.
            bool finished = state->finished;
            serial->async([content, text = result.stringValue(), finished, enqueue] {
              content->updateContentWithText(text);
              if (finished) enqueue();
            });
          });
        } else if (auto label = std::dynamic_pointer_cast<tvx::Label>(view)) {
          // The label is read here on the main thread, and only its text crosses to the serial
          // queue.
          serial->async([content, text = label->text()] { content->updateContentWithText(text); });
        }
      },
      [state, serial, enqueue](bool finished) {
        if (!finished) return;
        state->finished = true;
        // Runs after the label texts of this walk, which were posted to the same serial queue
        // earlier.
        serial->async(enqueue);
      });
}

// Each call changes the ranking. Contents scoring 150 and 120 are served in turn as 150, 120, 50
// and 20, each losing 100; then none is above 0 and the stored fingerprint is returned until new
// content arrives.
std::string TVXContentHashingController::fingerprintWithServedPenaltyDeduction() {
  std::string fingerprint;
  serialQueue_->sync([&] {
    if (auto content = contentQueue_->contentWithHighestScore()) {
      content->deductServedPenalty();
      fingerprint = content->fingerprint();
    }
  });
  auto storage = TVXSQLStorage::sharedInstance();
  if (!fingerprint.empty()) {
    if (storage) storage->setStringForKey(fingerprint, TVXStorageKeyContentURLFingerprint);
    return fingerprint;
  }
  return storage ? storage->stringForKey(TVXStorageKeyContentURLFingerprint) : std::string();
}

bool TVXContentHashingController::respondsToSelector(std::string_view selector) const {
  return selector == kTVXSignalUpdateQueueSelector;
}

void TVXContentHashingController::getSignalUpdateQueueSignalCreationBlock(tvx::DispatchQueueRef& queue, TVXSignalCreationBlock& block) {
  queue = tvx::DispatchQueue::global();
  std::weak_ptr<TVXContentHashingController> weak = tvx::sharedFrom(this);
  // The creation block holds the controller weakly and gives no signal once it is gone; the signal
  // it makes is handed a strong reference.
  block = [weak]() -> TVXSignalRef {
    auto self = weak.lock();
    if (!self) return nullptr;
    return std::make_shared<TVXForwardingSignal<TVXContentHashingController>>(self);
  };
}

// Not a plain read: with the setting on, each call may cost the best content its served penalty.
// With the setting off, or no fingerprint, the dictionary is left untouched.
void TVXContentHashingController::addSignalEntriesToMutableDictionary(tvx::Dictionary& dictionary) {
  if (!tvx::setting(tvx::settings::ContentURLEnabled)) return;
  std::string fingerprint = fingerprintWithServedPenaltyDeduction();
  if (fingerprint.empty()) return;
  dictionary["content_info"] = tvx::Dictionary{{"fingerprint", fingerprint}, {"v", 1}};
}
