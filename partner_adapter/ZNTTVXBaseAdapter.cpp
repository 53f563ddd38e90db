/*
 * Answers the adapter's class-side questions without keeping state, and turns dotted version text
 * into three integers by splitting at the dots and reading each piece strictly.
 */
#include "partner_adapter/ZNTTVXBaseAdapter.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "TavrixMobileAds/ZNTTVXExtras.h"
#include "platform/partner_sdk/PartnerSDK.h"

namespace {

// "12" gives 12, "-3" gives -3 and "+7" gives 7; an empty piece, a lone sign or "4b" gives 0.
int64_t pieceValue(std::string_view piece) {
  std::string_view digits = piece;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return 0;
  for (char c : digits) {
    // Needed even though from_chars checks its input: without it "+-5" would lose its plus and be
    // read as -5.
    if (c < '0' || c > '9') return 0;
  }
  // from_chars takes a leading "-" but not "+".
  std::string_view number = piece.front() == '+' ? digits : piece;
  int64_t value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Catches a number beyond 64 bits, which passes the digit check.
  if (error != std::errc() || end != number.data() + number.size()) return 0;
  return value;
}

}  // namespace

TVXVersionNumber ZNTTVXBaseAdapter::adapterVersion() { return {1, 0, 3}; }

TVXVersionNumber ZNTTVXBaseAdapter::adSDKVersion() { return versionNumberFromText(tvx::znt::SDK::shared().version()); }

std::string ZNTTVXBaseAdapter::networkExtrasClass() { return TVXAdNetworkExtras::classNameOf(typeid(ZNTTVXExtras)); }

void ZNTTVXBaseAdapter::setUpWithConfiguration(std::shared_ptr<TVXMediationServerConfiguration> /*configuration*/,
                                               TVXMediationAdapterClass::SetUpCompletionHandler completionHandler) {
  if (completionHandler) completionHandler(nullptr);
}

// "1.2.3" gives {1, 2, 3} and "1.x.3" gives {1, 0, 3}, while "1.2" gives {0, 0, 0}. A trailing dot
// adds an empty piece, so "1.2." gives {1, 2, 0}.
TVXVersionNumber ZNTTVXBaseAdapter::versionNumberFromText(std::string_view text) {
  std::vector<int64_t> pieces;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    pieces.push_back(pieceValue(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (pieces.size() != 3) return {0, 0, 0};
  return {pieces[0], pieces[1], pieces[2]};
}
