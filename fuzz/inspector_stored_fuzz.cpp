// What the ad inspector reads back from storage: the expiry of the page's extras and the page's
// own UI state. What must always hold: an expiry is read only from text that is one plain finite
// decimal number (blanks around it allowed), with the value an independent reader gives, and
// anything else reads as nothing (lapsed); the UI state always becomes an object that can be
// written as JSON again.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "diagnostics/TVXInspectorMessages.h"
#include "foundation/TVXJSON.h"

namespace tvx::fuzz::inspector_stored {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& input) {
  std::fprintf(stderr, "inspector_stored_fuzz: %s (input %zu bytes)\n", what.c_str(), input.size());
  std::abort();
}

}  // namespace

void runOne(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);

  auto expiry = TVXInspectorExpirationFromString(input);
  static const std::regex kPlainNumber(R"(^[ \t\n\r\f\v]*[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?[ \t\n\r\f\v]*$)");
  bool plain = input.find('\0') == std::string::npos && std::regex_match(input, kPlainNumber);
  if (expiry) {
    if (!std::isfinite(*expiry)) fail("a non-finite expiry", input);
    if (!plain) fail("an expiry read from text that is not one plain number", input);
    if (*expiry != std::strtod(input.c_str(), nullptr)) fail("an expiry unlike the independent reading", input);
  } else if (plain && std::isfinite(std::strtod(input.c_str(), nullptr))) {
    fail("a plain finite number did not read as an expiry", input);
  }
  if (auto number = TVXInspectorLeadingNumber(input); number && !std::isfinite(*number)) fail("a non-finite size", input);

  Value ui = TVXJSONDeserializeDictionary(input);
  Dictionary safe = TVXJSONSafeDictionary(ui);
  if (!TVXJSONSerialize(Value(safe))) fail("the UI state cannot be written again", input);
}

}  // namespace tvx::fuzz::inspector_stored

#ifndef TVX_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::fuzz::inspector_stored::runOne(data, size);
  return 0;
}
#endif
