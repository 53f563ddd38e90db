// Within the consent SDK: the consent request and the key scope of replies and form pages.
// Any thread.
#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/network/URLRequest.h"

namespace tvx {

// The consent server; its endpoint is https://<host>/a/consent.
inline constexpr const char* kCNSConsentServerHost = "consent.tavrix.example";

// The POST of a request body to the consent endpoint (no caches, 10 s, JSON); none and code 1
// in *error when the body cannot be written as JSON.
std::optional<URLRequest> cnsConsentRequest(const Dictionary& body, ErrorRef* error);

// True for the keys a reply or the form page may write, clear or have forwarded: the consent
// strings' namespaces "IABTCF_" and "IABGPP_", and "IABUSPrivacy_String".
bool cnsIsConsentStringKey(std::string_view key);

}  // namespace tvx
