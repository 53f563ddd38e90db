// A binary min-heap of values under a comparison function. Not thread-safe: its owner guards it.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/foundation/Value.h"

enum class TVXComparisonResult { Ascending = -1, Same = 0, Descending = 1 };

// Compares two values; the context is always null.
using TVXBinaryHeapComparator = std::function<TVXComparisonResult(const tvx::Value&, const tvx::Value&, void* context)>;

// The natural order of numbers, strings (by bytes) and dates; other values compare the same.
TVXComparisonResult TVXCompareValues(const tvx::Value& a, const tvx::Value& b);

class TVXBinaryHeap : public tvx::Object {
 public:
  // Without a comparator values are compared with TVXCompareValues.
  explicit TVXBinaryHeap(TVXBinaryHeapComparator comparator = nullptr);

  // A null value is ignored.
  void addObjectToHeap(tvx::Value value);
  // Whether a value compares the same as `value` (false for null).
  bool containsObject(const tvx::Value& value) const;
  size_t count() const { return heap_.size(); }
  // Null when empty.
  tvx::Value minimum() const;
  tvx::Value removedMinimum();
  // Every value in ascending order; none (not an empty array) when the heap is empty.
  std::optional<tvx::Array> sortedObjects() const;

 private:
  bool greater(const tvx::Value& a, const tvx::Value& b) const;

  TVXBinaryHeapComparator comparator_;
  std::vector<tvx::Value> heap_;
};
