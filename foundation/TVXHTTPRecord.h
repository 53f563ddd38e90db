// Dictionaries in which observers record HTTP exchanges. Every string value is standard base64
// of the text's UTF-8 bytes. Plain functions without state; any thread.
#pragma once

#include <set>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/network/HTTPURLResponse.h"
#include "platform/network/URLRequest.h"

// {"firstline": {"uri", "verb"}, "headers": [{"name", "value"}...]} and, only when the request
// has a body, "body", "bodydigest" and "bodylength". Fields whose lower-cased names are in
// `excludedHeaderNames` (lower case) are left out.
tvx::Dictionary TVXDictionaryFromHTTPRequest(const tvx::URLRequest& request, const std::set<std::string>& excludedHeaderNames);
// {"headers": [...], "firstline": {"code": status}}; an empty dictionary for a null response.
tvx::Dictionary TVXDictionaryFromHTTPResponse(const tvx::HTTPURLResponseRef& response,
                                              const std::set<std::string>& excludedHeaderNames);
// {"bodydigest": base64 of the MD5, "bodylength": length, "body": base64 of the body}.
tvx::Dictionary TVXDictionaryFromHTTPBody(const tvx::Data& body);
// {"bodydigest": base64 of the digest, "bodylength": length}.
tvx::Dictionary TVXDictionaryFromHTTPBodyDigest(const tvx::Data& digest, int64_t length);
