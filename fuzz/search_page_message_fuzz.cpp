// The search page's messages, from arbitrary navigation URL strings. What must always hold: a
// reported height is finite and at least 0, and only a resize reports one; exactly the strings
// that begin with "vmsg://" in any case are messages; the kind does not change when the scheme
// and the name change case.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/TVXDynamicHeightSearchBannerView.h"

namespace {

bool beginsWithVMSG(const std::string& text) {
  static const char kPrefix[] = "vmsg://";
  if (text.size() < 7) return false;
  for (size_t i = 0; i < 7; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != kPrefix[i]) return false;
  }
  return true;
}

// The text with the letters before any "?" in the other case.
std::string swappedCaseBeforeQuery(std::string text) {
  for (char& c : text) {
    if (c == '?') break;
    unsigned char u = static_cast<unsigned char>(c);
    if (std::islower(u)) c = static_cast<char>(std::toupper(u));
    else if (std::isupper(u)) c = static_cast<char>(std::tolower(u));
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Kind = tvx::SearchPageMessage::Kind;
  std::string text(reinterpret_cast<const char*>(data), size);
  tvx::SearchPageMessage message = tvx::searchPageMessageForURLString(text);
  if (!std::isfinite(message.height) || message.height < 0) std::abort();
  if (message.height > 0 && message.kind != Kind::AdResized) std::abort();
  if ((message.kind == Kind::NotAMessage) == beginsWithVMSG(text)) std::abort();
  if (tvx::searchPageMessageForURLString(swappedCaseBeforeQuery(text)).kind != message.kind) std::abort();
  return 0;
}
