/*
 * Answers whether a code point belongs to a set, either by scanning inclusive ranges or by asking
 * ICU for its general category. Both sets are built once, on first use, and then shared.
 */
#include "foundation/TVXCharacterSets.h"

#include <unicode/uchar.h>

#include <algorithm>

TVXCharacterSet TVXCharacterSet::alphanumerics() { return TVXCharacterSet(); }

bool TVXCharacterSet::contains(char32_t c) const {
  if (alphanumerics_) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
  }
  // The ranges need no order. U+30FB, for example, falls between 0x30FA and 0x30FC and is not
  // contained.
  return std::any_of(ranges_.begin(), ranges_.end(), [c](const auto& r) { return c >= r.first && c <= r.second; });
}

TVXCharacterSets::TVXCharacterSets()
    : characterDelimitedSet_({
          {0x4E00, 0x9FCC},   {0x3400, 0x4DB5},   {0x20000, 0x2A6D6}, {0x3300, 0x33FF},   {0xF900, 0xFAFF},
          {0x2F800, 0x2FA1F}, {0x3100, 0x312F},   {0x31A0, 0x31BF},   {0x3040, 0x309F},   {0x30A0, 0x30FA},
          {0x30FC, 0x30FF},   {0x3200, 0x32FF},   {0xFF66, 0xFF9D},   {0xFFA1, 0xFFDC},   {0x1B000, 0x1B0FF},
          {0x31F0, 0x31FF},   {0xAC00, 0xD7AF},   {0x1100, 0x11FF},
      }),
      spaceDelimitedSet_(TVXCharacterSet::alphanumerics()) {}

const TVXCharacterSets& TVXCharacterSets::sharedInstance() {
  // Never deleted, so it stays usable while other statics are destroyed at exit.
  static const auto* sets = new TVXCharacterSets();
  return *sets;
}
