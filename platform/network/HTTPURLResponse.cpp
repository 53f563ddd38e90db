/*
 * Stores the parts of a response as given and works out the length and media type from the header
 * fields at each call, caching nothing.
 */
#include "platform/network/HTTPURLResponse.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/foundation/UTF8.h"

namespace tvx {

HTTPURLResponse::HTTPURLResponse(std::string url, long statusCode, HTTPHeaders headers, std::string httpVersion,
                                 std::vector<std::string> setCookieLines)
    : url_(std::move(url)), statusCode_(statusCode), headers_(std::move(headers)),
      httpVersion_(std::move(httpVersion)), setCookieLines_(std::move(setCookieLines)) {}

long long HTTPURLResponse::expectedContentLength() const {
  auto v = headers_.value("Content-Length");
  if (!v || v->empty()) return -1;
  long long n = -1;
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  // The whole value must be one number: "12, 12" from a repeated field stops at the comma, "-5"
  // fails the sign test, and overflow shows in ec.
  if (ec != std::errc() || end != v->data() + v->size() || n < 0) return -1;
  return n;
}

std::string HTTPURLResponse::mimeType() const {
  std::string type = headers_.value("Content-Type").value_or("");
  // Without a ';' find gives npos and substr keeps everything. "Text/HTML ; charset=utf-8" becomes
  // "Text/HTML ", then "text/html" after trimming and lowercasing.
  type = type.substr(0, type.find(';'));
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  type.erase(type.begin(), std::find_if(type.begin(), type.end(), notSpace));
  type.erase(std::find_if(type.rbegin(), type.rend(), notSpace).base(), type.end());
  return lowercased(type);
}

std::string HTTPURLResponse::description() const {
  return "<HTTPURLResponse " + url_ + " status " + std::to_string(statusCode_) + ">";
}

}  // namespace tvx
