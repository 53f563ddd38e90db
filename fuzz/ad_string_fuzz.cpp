// Ad strings: a render token is valid exactly when it is base64 of UTF-8 text with one colon; its
// render ID is the text before the colon and its count what strtoll reads after it, negative
// counts as 0. Resolving any ad string answers only the query info its "request_id" names.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/TVXAdInfoInternal.h"
#include "core/TVXQueryInfoCollection.h"
#include "fuzz/FuzzSandbox.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/UTF8.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  // The token on its own, against an independent reading.
  tvx::AdStringRenderToken token = tvx::parseAdStringRenderToken(input);
  auto decoded = tvx::base64Decode(input);
  std::string text = decoded ? decoded->toString() : std::string();
  size_t colon = text.find(':');
  bool valid = decoded && tvx::isValidUTF8(text) && colon != std::string::npos && text.find(':', colon + 1) == std::string::npos;
  if (token.valid != valid) std::abort();
  if (!valid) {
    if (token.renderID || token.maxRenderCount != 0) std::abort();
  } else {
    if (token.renderID != text.substr(0, colon)) std::abort();
    std::string count = text.substr(colon + 1);
    errno = 0;
    long long expected = std::strtoll(count.c_str(), nullptr, 10);
    if (token.maxRenderCount != static_cast<uint64_t>(expected < 0 ? 0 : expected)) std::abort();
  }

  // Resolution: only the stored query info, only under its own request ID.
  auto stored = std::make_shared<TVXQueryInfo>("q", tvx::Dictionary{{"request_id", "fuzz"}}, std::nullopt);
  TVXQueryInfoCollection::sharedInstance()->addQueryInfo(stored);
  for (const std::string& adString :
       {input, tvx::writeJSON(tvx::Value(tvx::Dictionary{{"request_id", "fuzz"}, {"render_id", input}})).value()}) {
    tvx::Value dictionary = TVXAdDictionaryFromAdString(adString);
    if (!dictionary.isNull() && !dictionary.isDictionary()) std::abort();
    TVXQueryInfoRef found = TVXRetrieveQueryInfoFromAdString(adString);
    if (found && (found != stored || dictionary["request_id"] != tvx::Value("fuzz"))) std::abort();
  }
  return 0;
}
