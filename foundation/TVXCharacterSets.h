// The two shared character sets of text hashing: scripts written without spaces between words,
// and the alphanumerics. Immutable; any thread.
#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

// An immutable set of Unicode code points.
class TVXCharacterSet {
 public:
  // The union of inclusive code-point ranges.
  explicit TVXCharacterSet(std::vector<std::pair<char32_t, char32_t>> ranges) : ranges_(std::move(ranges)) {}
  // Unicode letters, marks and digits.
  static TVXCharacterSet alphanumerics();

  bool contains(char32_t c) const;

 private:
  TVXCharacterSet() : alphanumerics_(true) {}
  std::vector<std::pair<char32_t, char32_t>> ranges_;
  bool alphanumerics_ = false;
};

class TVXCharacterSets {
 public:
  static const TVXCharacterSets& sharedInstance();

  const TVXCharacterSet& characterDelimitedSet() const { return characterDelimitedSet_; }
  const TVXCharacterSet& spaceDelimitedSet() const { return spaceDelimitedSet_; }

 private:
  TVXCharacterSets();
  const TVXCharacterSet characterDelimitedSet_;
  const TVXCharacterSet spaceDelimitedSet_;
};
