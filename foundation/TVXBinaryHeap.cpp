/*
 * Keeps values in a vector that the standard heap algorithms arrange with the smallest in front.
 * Adding, removing and sorting all use one test, greater(), so a custom comparator or the natural
 * order applies to them alike. Code that changes the vector must keep the heap arrangement,
 * because minimum() simply reads the front.
 */
#include "foundation/TVXBinaryHeap.h"

#include <algorithm>

namespace {

template <class T>
TVXComparisonResult order(const T& a, const T& b) {
  if (a < b) return TVXComparisonResult::Ascending;
  if (b < a) return TVXComparisonResult::Descending;
  return TVXComparisonResult::Same;
}

}  // namespace

TVXComparisonResult TVXCompareValues(const tvx::Value& a, const tvx::Value& b) {
  if (a.isNumber() && b.isNumber()) {
    // Two integers are compared as integers, because large neighbours such as 2^53 and 2^53 + 1
    // become equal as doubles.
    if (a.isInteger() && b.isInteger()) return order(a.integerValue(), b.integerValue());
    return order(a.doubleValue(), b.doubleValue());
  }
  if (a.isString() && b.isString()) return order(a.stringValue(), b.stringValue());
  if (a.isDate() && b.isDate()) return order(a.dateValue(), b.dateValue());
  return TVXComparisonResult::Same;
}

TVXBinaryHeap::TVXBinaryHeap(TVXBinaryHeapComparator comparator) : comparator_(std::move(comparator)) {}

bool TVXBinaryHeap::greater(const tvx::Value& a, const tvx::Value& b) const {
  const auto result = comparator_ ? comparator_(a, b, nullptr) : TVXCompareValues(a, b);
  return result == TVXComparisonResult::Descending;
}

void TVXBinaryHeap::addObjectToHeap(tvx::Value value) {
  if (value.isNull()) return;
  heap_.push_back(std::move(value));
  // The standard heap puts the largest value first, so passing "greater" as its "less" turns it
  // round. With 5 in the heap and 3 added, greater(5, 3) is true and 3 moves to the front.
  std::push_heap(heap_.begin(), heap_.end(), [this](const auto& a, const auto& b) { return greater(a, b); });
}

bool TVXBinaryHeap::containsObject(const tvx::Value& value) const {
  if (value.isNull()) return false;
  // A heap orders parents against children only, so the search has to go through the values one by
  // one.
  return std::any_of(heap_.begin(), heap_.end(), [&](const tvx::Value& v) {
    return (comparator_ ? comparator_(v, value, nullptr) : TVXCompareValues(v, value)) == TVXComparisonResult::Same;
  });
}

tvx::Value TVXBinaryHeap::minimum() const { return heap_.empty() ? tvx::Value() : heap_.front(); }

tvx::Value TVXBinaryHeap::removedMinimum() {
  if (heap_.empty()) return tvx::Value();
  // This moves the smallest value to the back and rearranges the rest, so it must come before the
  // value is taken from there.
  std::pop_heap(heap_.begin(), heap_.end(), [this](const auto& a, const auto& b) { return greater(a, b); });
  tvx::Value minimum = std::move(heap_.back());
  heap_.pop_back();
  return minimum;
}

std::optional<tvx::Array> TVXBinaryHeap::sortedObjects() const {
  if (heap_.empty()) return std::nullopt;
  tvx::Array sorted = heap_;
  // The swapped arguments ask whether a comes before b, which gives ascending order. It sorts a
  // copy, and equal values keep their order in the heap's storage, which need not be the order of
  // adding.
  std::stable_sort(sorted.begin(), sorted.end(), [this](const auto& a, const auto& b) { return greater(b, a); });
  return sorted;
}
