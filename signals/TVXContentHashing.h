// Content fingerprints of the app's top screen: a shingle sketch of the text that labels and
// (when enabled) web views show. Only the fingerprint leaves the device, as the request signal
// "content_info". Contents and the content queue live on the controller's serial queue; the
// walk and its views on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TVXBinaryHeap.h"
#include "foundation/TVXScheduler.h"
#include "platform/foundation/Dispatch.h"
#include "signals/TVXSignalSource.h"

class TVXObserverCollection;
namespace tvx {
class View;
}

inline constexpr uint64_t TVXContentHashModulus = 1073807359;  // 0x4000FFFF
inline constexpr uint64_t TVXContentHashBase = 16785407;       // 0x1001FFF
inline constexpr int64_t TVXContentServedPenalty = 100;

// The text of one walk of the screen, its kept shingles, score and fingerprint. Not
// thread-safe: the controller's serial queue owns it.
class TVXContent : public tvx::Object {
 public:
  struct Weights {
    int64_t ageWeight = 1;
    int64_t lengthWeight = 1;
    int64_t maximumShingleCount = 10;
    uint64_t minimumParagraphLength = 6;
    uint64_t shingleLength = 6;
  };
  // Weights from the settings.
  explicit TVXContent(int64_t sequenceNumber);
  TVXContent(int64_t sequenceNumber, Weights weights);

  // Adds the paragraphs of the text that are long enough; hashes them when the score grows.
  void updateContentWithText(std::string_view text);
  void selectShinglesFromTokens(const std::vector<std::string>& tokens);
  // The web-safe base64 of 4 MD5 bytes per kept shingle, in ascending shingle order.
  std::string shingleHash() const;
  void deductServedPenalty() { score_ -= TVXContentServedPenalty; }

  const std::string& fingerprint() const { return fingerprint_; }
  int64_t score() const { return score_; }
  int64_t sequenceNumber() const { return sequenceNumber_; }
  int64_t totalLength() const { return totalLength_; }

  // The tokens of a lower-cased paragraph: runs of alphanumerics, and each ideograph alone.
  static std::vector<std::string> tokens(std::string_view paragraph);
  // A token's value in the rolling hash.
  static uint64_t tokenValue(const std::string& token);
  // The hash of the tokens computed directly (no rolling).
  static uint64_t windowHash(const std::vector<std::string>& tokens, size_t begin, size_t end);
  // The hashes of every window of `shingleLength` tokens, by the rolling hash (one window of
  // all tokens when there are fewer).
  static std::vector<uint64_t> rollingHashes(const std::vector<std::string>& tokens, uint64_t shingleLength);

 private:
  void updateHeapWithHash(uint64_t hash, std::vector<std::string> shingle);

  Weights weights_;
  int64_t totalLength_ = 0;
  TVXBinaryHeap heap_;
  std::string fingerprint_;
  int64_t score_ = 0;
  int64_t sequenceNumber_;
};

using TVXContentRef = std::shared_ptr<TVXContent>;

// The recent contents by walk number, oldest first. Not thread-safe: the controller's serial
// queue owns it.
class TVXContentQueue : public tvx::Object {
 public:
  // A capacity of 0 or less gives a queue that ignores every content.
  explicit TVXContentQueue(int64_t size) : size_(size > 0 ? static_cast<size_t>(size) : 0) {}
  // Stores the content under its number (replacing one of the same number); when full, the
  // oldest stored content goes first.
  void enqueueContent(const TVXContentRef& content);
  // Removes, for each other content with the same fingerprint, the older of the two.
  void deduplicate(const TVXContentRef& content);
  // The content of the greatest score above 0, or null.
  TVXContentRef contentWithHighestScore() const;
  size_t count() const { return contents_.size(); }
  std::vector<int64_t> sequenceNumbers() const { return sequenceNumbers_; }

 private:
  void remove(int64_t sequenceNumber);

  std::map<int64_t, TVXContentRef> contents_;
  std::vector<int64_t> sequenceNumbers_;
  size_t size_;
};

// Walks a view tree depth first, calling the block for each view in its own main-queue turn,
// then the completion. Refuses (completion false) while a walk runs. Main thread only.
class TVXViewHierarchyTraverser : public tvx::Object {
 public:
  using TraversalBlock = std::function<void(const std::shared_ptr<tvx::View>& view, int64_t sequenceNumber)>;
  using CompletionBlock = std::function<void(bool finished)>;
  TVXViewHierarchyTraverser();
  void traverseView(const std::shared_ptr<tvx::View>& root, TraversalBlock block, CompletionBlock completion);
  void setTraversing(bool traversing) { *traversing_ = traversing; }
  int64_t sequenceNumber() const { return sequenceNumber_; }

 private:
  std::shared_ptr<bool> traversing_ = std::make_shared<bool>(false);  // main thread
  int64_t sequenceNumber_ = 0;
  tvx::DispatchQueueRef queue_;
};

// The shared controller: walks the top screen at an interval while running and serves the best
// recent fingerprint as the signal of the source "cinfo". Any thread.
class TVXContentHashingController : public TVXSignalSource {
 public:
  static std::shared_ptr<TVXContentHashingController> sharedInstance();
  TVXContentHashingController();

  // Starts or stops at every settings update by content_url_enabled (the shared instance does).
  void observeSettingsUpdates();
  void startContentHashing();
  void stopContentHashing();
  bool running() const;
  // One walk of the top screen now (what each tick does). Main thread only.
  void walkScreen();
  // The best content's fingerprint (its score lowered by the served penalty), stored as the
  // last one served; else the stored last one ("" when none).
  std::string fingerprintWithServedPenaltyDeduction();
  // Drops every content: a new, empty queue of the configured capacity.
  void resetContents();
  // Runs the block on the serial queue and waits for it (for tests and the signal).
  void syncOnSerialQueue(const tvx::Block& block);

  bool respondsToSelector(std::string_view selector) const override;
  void getSignalUpdateQueueSignalCreationBlock(tvx::DispatchQueueRef& queue, TVXSignalCreationBlock& block) override;
  // The signal: "content_info" {"fingerprint", "v": 1} while the feature is on.
  void addSignalEntriesToMutableDictionary(tvx::Dictionary& dictionary);

 private:
  mutable std::mutex mutex_;  // guards scheduler_ and traverser_
  std::shared_ptr<TVXScheduler> scheduler_;
  std::shared_ptr<TVXViewHierarchyTraverser> traverser_;
  std::shared_ptr<TVXContentQueue> contentQueue_;  // serial queue only
  tvx::DispatchQueueRef serialQueue_;
  std::shared_ptr<TVXObserverCollection> observers_;
};
