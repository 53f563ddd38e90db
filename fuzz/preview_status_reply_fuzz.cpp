// The creative preview status endpoint's reply through the debug menu's reply reader, with a
// status code the first byte chooses. What must always hold: a status outside 200-299 fails
// whatever the body; a body that is no JSON object (as an independent decoder reads it) is
// NotJSON with a decoding error; for an object with plain, single keys, a "gct" string wins and
// is the token, else a "status" string "1" or "2" decides, else the reply fails.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "diagnostics/TVXDebugOptionsPreviewStatus.h"

namespace tvx::fuzz::preview_status_reply {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& input) {
  std::fprintf(stderr, "preview_status_reply_fuzz: %s (input %zu bytes)\n", what.c_str(), input.size());
  std::abort();
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

void runOne(const uint8_t* data, size_t size) {
  // The first byte picks the status (mostly 200); the rest is the body.
  long status = size > 0 && data[0] >= 0xF0 ? 100 + (data[0] - 0xF0) * 40 : 200;
  std::string body = size > 0 ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1) : std::string();
  TVXInAppPreviewStatusReply reply = TVXInAppPreviewStatusForReply(status, body);

  if (reply.status != TVXInAppPreviewStatus::NotJSON && reply.decodingError) fail("a decoding error without NotJSON", body);
  if (reply.status != TVXInAppPreviewStatus::Linked && !reply.creativeToken.empty()) fail("a token without Linked", body);
  if (status < 200 || status > 299) {
    if (reply.status != TVXInAppPreviewStatus::Failed) fail("a failing status did not fail", body);
    return;
  }
  // The framework's JSON text holds no NUL byte anywhere, also after the value.
  nlohmann::json independent = nlohmann::json::parse(body, nullptr, false);
  bool isObject = !independent.is_discarded() && independent.is_object() && body.find('\0') == std::string::npos;
  if (!isObject) {
    if (reply.status != TVXInAppPreviewStatus::NotJSON || !reply.decodingError) fail("a body that is no JSON object was read", body);
    return;
  }
  if (reply.status == TVXInAppPreviewStatus::NotJSON) fail("a JSON object was refused", body);
  // Keys can be written with escapes or twice; judge only the plain, single case.
  if (body.find('\\') != std::string::npos || occurrences(body, "\"gct\"") > 1 || occurrences(body, "\"status\"") > 1) return;
  TVXInAppPreviewStatus expected = TVXInAppPreviewStatus::Failed;
  std::string token;
  auto gct = independent.find("gct");
  auto answer = independent.find("status");
  if (gct != independent.end() && gct->is_string()) {
    expected = TVXInAppPreviewStatus::Linked;
    token = gct->get<std::string>();
  } else if (answer != independent.end() && answer->is_string() && answer->get<std::string>() == "1") {
    expected = TVXInAppPreviewStatus::LinkDevice;
  } else if (answer != independent.end() && answer->is_string() && answer->get<std::string>() == "2") {
    expected = TVXInAppPreviewStatus::NoCreative;
  }
  if (reply.status != expected) fail("the reply was read as another outcome", body);
  if (reply.creativeToken != token) fail("the token differs from the reply's", body);
}

}  // namespace tvx::fuzz::preview_status_reply

#ifndef TVX_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::fuzz::preview_status_reply::runOne(data, size);
  return 0;
}
#endif
