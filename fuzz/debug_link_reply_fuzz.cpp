// The debug-device status endpoint's reply body through the reply reader, with an HTTP response
// of a status the bytes choose. What must always hold: a reply is linked or failed, never both;
// a failure is internal error 22 with one of the fixed texts; a body that is no JSON object (as
// an independent decoder reads it) fails; an object whose only "debug_mode" entry is the string
// "1" is linked, and no other reply is.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "diagnostics/TVXDebugDeviceLinking.h"
#include "foundation/TVXErrors.h"

namespace tvx::fuzz::debug_link_reply {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& input) {
  std::fprintf(stderr, "debug_link_reply_fuzz: %s (input %zu bytes)\n", what.c_str(), input.size());
  std::abort();
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

void runOne(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  long status = size > 0 ? 100 + data[0] * 2 : 200;
  auto response = std::make_shared<HTTPURLResponse>("https://debug.tavrix.example/qsl/debugSignals", status, HTTPHeaders());
  ErrorRef error;
  bool linked = TVXIsDeviceLinkValidForResponseAndDataAndError(response, Data(data, size), &error);

  if (linked && error) fail("linked with an error", body);
  if (error) {
    if (error->domain() != TVXErrorDomainInternal || error->code() != 22) fail("a failure that is not internal error 22", body);
    if (error->localizedDescription() != "Could not decode response into JSON.") fail("unexpected failure text", body);
  }

  // The framework's JSON text holds no NUL byte anywhere, also after the value.
  nlohmann::json independent = nlohmann::json::parse(body, nullptr, false);
  bool isObject = !independent.is_discarded() && independent.is_object() && body.find('\0') == std::string::npos;
  if (!isObject && !error) fail("a body that is no JSON object was accepted", body);
  if (!isObject) return;
  // Keys can be written with escapes or twice; judge only the plain, single case.
  bool plainKey = occurrences(body, "debug_mode") == 1 && body.find('\\') == std::string::npos;
  if (!plainKey) {
    if (linked && occurrences(body, "debug_mode") == 0 && body.find('\\') == std::string::npos) fail("linked without the key", body);
    return;
  }
  if (error) fail("a JSON object was refused", body);
  auto entry = independent.find("debug_mode");
  bool expected = entry != independent.end() && entry->is_string() && entry->get<std::string>() == "1";
  if (linked != expected) fail(expected ? "a linked reply was not linked" : "an unlinked reply was linked", body);
}

}  // namespace tvx::fuzz::debug_link_reply

#ifndef TVX_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::fuzz::debug_link_reply::runOne(data, size);
  return 0;
}
#endif
