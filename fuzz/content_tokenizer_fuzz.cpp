// Screen text through the content tokeniser, the rolling hash and the fingerprint. What must
// hold: tokens are the kept characters of the text in order, split only at the rules' places;
// every rolling hash equals the hash of its window computed directly; a fingerprint is the
// web-safe base64 of 4 bytes per kept shingle, no more shingles than allowed, and the same text
// always gives the same fingerprint.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/TVXBase64.h"
#include "foundation/TVXCharacterSets.h"
#include "platform/foundation/StringUTF16.h"
#include "signals/TVXContentHashing.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool isSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  const uint8_t control = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto& sets = TVXCharacterSets::sharedInstance();

  // Tokens partition the kept characters: one character-delimited unit alone, or a run of
  // space-delimited units; everything else only separates.
  const std::vector<std::string> tokens = TVXContent::tokens(text);
  std::u16string kept;
  for (char16_t unit : tvx::toUTF16(text)) {
    if (isSurrogate(unit)) continue;
    if (sets.characterDelimitedSet().contains(unit) || sets.spaceDelimitedSet().contains(unit)) kept.push_back(unit);
  }
  std::u16string joined;
  for (const std::string& token : tokens) {
    const std::u16string units = tvx::toUTF16(token);
    check(!units.empty());
    if (units.size() == 1 && sets.characterDelimitedSet().contains(units[0])) {
      // alone
    } else {
      for (char16_t unit : units) check(sets.spaceDelimitedSet().contains(unit) && !sets.characterDelimitedSet().contains(unit));
    }
    joined += units;
  }
  check(joined == kept);

  // The rolling hash agrees with the direct one at every window.
  const uint64_t k = 1 + (control & 0x07);
  const std::vector<uint64_t> hashes = TVXContent::rollingHashes(tokens, k);
  if (tokens.empty()) {
    check(hashes.empty());
  } else {
    const size_t windows = tokens.size() <= k ? 1 : tokens.size() - k + 1;
    check(hashes.size() == windows);
    for (size_t a = 0; a < windows; ++a) {
      const size_t end = std::min<size_t>(tokens.size(), a + k);
      check(hashes[a] == TVXContent::windowHash(tokens, a, end));
      check(hashes[a] < TVXContentHashModulus);
    }
  }

  // Fingerprints.
  TVXContent::Weights weights;
  weights.shingleLength = k;
  weights.maximumShingleCount = (control >> 3) & 0x0F;
  weights.minimumParagraphLength = (control >> 7) ? 0 : 6;
  TVXContent first(1, weights);
  TVXContent second(1, weights);
  first.updateContentWithText(text);
  second.updateContentWithText(text);
  check(first.fingerprint() == second.fingerprint());
  check(first.score() == second.score() && first.score() >= 0);
  auto decoded = TVXDataFromWebSafeBase64EncodedString(first.fingerprint());
  check(decoded.has_value());
  check(decoded->length() % 4 == 0);
  check(decoded->length() / 4 <= static_cast<size_t>(weights.maximumShingleCount));
  return 0;
}
