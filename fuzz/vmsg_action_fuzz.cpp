// Creative messages: an arbitrary `vmsg` URL names an action only with the SDK's prefix and
// characters of [A-Za-z0-9_.+-], never one of the names the SDK posts itself; and arbitrary
// text becomes a script string literal that cannot end early or break a line.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/FuzzSandbox.h"
#include "foundation/TVXURLUtilities.h"
#include "platform/foundation/Sandbox.h"
#include "web/TVXActionURLHandler.h"
#include "web/TVXJSContext.h"

namespace {
bool isActionCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '+' || c == '-';
}
}  // namespace

// The settings store that query parsing reads lives in a sandbox of this run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  if (auto url = TVXURLFromString("vmsg://tvx/" + input)) {
    auto parameters = TVXDictionaryFromURLQueryParameters(url, false);
    if (auto name = TVXNotificationNameFromVMSGURL(*url, parameters)) {
      const std::string prefix = TVXNotificationReceivedActionPrefix;
      if (name->rfind(prefix, 0) != 0 || name->size() == prefix.size()) std::abort();
      std::string action = name->substr(prefix.size());
      for (char c : action) {
        if (!isActionCharacter(c)) std::abort();
      }
      if (action == "custom-close-blocked" || action == "mraid-expand-blocked") std::abort();
    }
  }

  std::string literal = TVXJavaScriptStringLiteral(input);
  if (literal.size() < 2 || literal.front() != '\'' || literal.back() != '\'') std::abort();
  for (size_t i = 1; i + 1 < literal.size(); i++) {
    char c = literal[i];
    if (c == '\n' || c == '\r' || c == '<') std::abort();
    if (c == '\\') {
      i++;  // an escape takes the next character with it
    } else if (c == '\'') {
      std::abort();
    }
    if (literal.compare(i, 3, "\xE2\x80\xA8") == 0 || literal.compare(i, 3, "\xE2\x80\xA9") == 0) std::abort();
  }
  return 0;
}
