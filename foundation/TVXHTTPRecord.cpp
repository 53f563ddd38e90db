/*
 * Turns requests, responses and bodies into nested dictionaries whose text is base64 encoded,
 * while the status code and body length stay numbers. Requests and responses share one header
 * conversion with its exclusion filter. A request with a body also merges in the body dictionary,
 * whose MD5 comes from TVXHash.
 */
#include "foundation/TVXHTTPRecord.h"

#include "foundation/TVXBase64.h"
#include "foundation/TVXHash.h"
#include "platform/foundation/UTF8.h"

namespace {

// Only the lookup uses the lower-cased name; the recorded name keeps its own case. An upper-case
// entry in `excluded` would therefore match nothing.
tvx::Array headerList(const tvx::HTTPHeaders& headers, const std::set<std::string>& excluded) {
  tvx::Array list;
  for (const auto& [name, value] : headers.fields()) {
    if (excluded.count(tvx::lowercased(name))) continue;
    list.push_back(tvx::Value::dictionary({{"name", TVXBase64EncodedStringForString(name)},
                                           {"value", TVXBase64EncodedStringForString(value)}}));
  }
  return list;
}

std::string digestText(const tvx::Data& body) {
  // The body converts to an optional that holds a value, so even an empty body reaches the digest.
  auto digest = TVXMD5DataForNSData(body);
  return digest ? TVXBase64EncodedStringForData(*digest) : std::string();
}

}  // namespace

tvx::Dictionary TVXDictionaryFromHTTPRequest(const tvx::URLRequest& request, const std::set<std::string>& excludedHeaderNames) {
  tvx::Dictionary firstLine;
  // An empty URL or method leaves its key out instead of recording an empty string. A verb of GET
  // is recorded as "R0VU".
  if (!request.url().empty()) firstLine["uri"] = TVXBase64EncodedStringForString(request.url());
  if (!request.httpMethod().empty()) firstLine["verb"] = TVXBase64EncodedStringForString(request.httpMethod());
  tvx::Dictionary record{{"firstline", tvx::Value(std::move(firstLine))},
                         {"headers", tvx::Value(headerList(request.allHTTPHeaderFields(), excludedHeaderNames))}};
  // The body's keys differ from "firstline" and "headers", so the merge cannot collide with them.
  if (const auto& body = request.httpBody()) record.merge(TVXDictionaryFromHTTPBody(*body));
  return record;
}

tvx::Dictionary TVXDictionaryFromHTTPResponse(const tvx::HTTPURLResponseRef& response,
                                              const std::set<std::string>& excludedHeaderNames) {
  if (!response) return {};
  return {{"headers", tvx::Value(headerList(response->allHeaderFields(), excludedHeaderNames))},
          {"firstline", tvx::Value::dictionary({{"code", response->statusCode()}})}};
}

tvx::Dictionary TVXDictionaryFromHTTPBody(const tvx::Data& body) {
  // The length counts raw bytes, not base64 characters: the body "abc" gives 3 beside the four
  // characters "YWJj".
  return {{"bodydigest", digestText(body)},
          {"bodylength", tvx::Value(static_cast<unsigned long>(body.length()))},
          {"body", TVXBase64EncodedStringForData(body)}};
}

tvx::Dictionary TVXDictionaryFromHTTPBodyDigest(const tvx::Data& digest, int64_t length) {
  return {{"bodydigest", TVXBase64EncodedStringForData(digest)}, {"bodylength", length}};
}
