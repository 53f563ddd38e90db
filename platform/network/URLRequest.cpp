/*
 * Takes the URL as plain text without checking it, so a malformed one is noticed when parsedURL
 * returns nullopt.
 */
#include "platform/network/URLRequest.h"

namespace tvx {

URLRequest::URLRequest(std::string url, double timeoutInterval, URLRequestCachePolicy cachePolicy)
    : url_(std::move(url)), timeout_(timeoutInterval), cachePolicy_(cachePolicy) {}

void URLRequest::setValueForHTTPHeaderField(std::string_view value, std::string_view name) {
  if (value.empty()) {
    headers_.remove(name);
  } else {
    headers_.set(name, value);
  }
}

}  // namespace tvx
