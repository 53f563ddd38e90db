// The SDK core script's ad dictionary: a request is built only for an http(s) "url"; it never
// carries a header value with CR, LF or NUL; it is a POST exactly when it has a body, whose
// length the Content-Length says; the request ID is the "request_id" string or empty; cookies
// are off only when "cookies_include" is a false value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/TVXServerRequest.h"
#include "fuzz/FuzzSandbox.h"
#include "platform/foundation/Value.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto dictionary = tvx::parseJSON(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!dictionary) return 0;
  TVXAdReferences references = TVXAdReferencesFromAdDictionary(*dictionary);
  const tvx::Value& requestID = (*dictionary)["request_id"];
  if (references.requestID != (requestID.isString() ? requestID.stringValue() : "")) std::abort();
  if (!references.URLRequest) {
    if (!references.handlesCookies) std::abort();
    return 0;
  }
  const auto& request = *references.URLRequest;
  auto url = request.parsedURL();
  if (!url || !url->isHTTPURL()) std::abort();
  if (!(*dictionary)["url"].isString()) std::abort();
  for (const auto& [name, value] : request.allHTTPHeaderFields().fields()) {
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) std::abort();
    if (name.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) std::abort();
  }
  const auto& body = request.httpBody();
  if ((request.httpMethod() == "POST") != body.has_value()) std::abort();
  if (body && request.valueForHTTPHeaderField("Content-Length") != std::to_string(body->length())) std::abort();
  if (body && body->toString() != (*dictionary)["post_body"].stringValue()) std::abort();
  const tvx::Value& cookies = (*dictionary)["cookies_include"];
  bool off = cookies.isNumber() && !cookies.boolValue();
  if (references.handlesCookies == off || request.httpShouldHandleCookies() == off) std::abort();
  return 0;
}
