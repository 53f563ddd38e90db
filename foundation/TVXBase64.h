// Base64 helpers: standard (RFC 4648, "=" padding, no line breaks) and web-safe ("-" and "_"
// in place of "+" and "/", padding kept). Plain functions; any thread; failures are error events.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

std::string TVXBase64EncodedStringForData(const tvx::Data& data);
// The encoding of the string's UTF-8 bytes; "" and an error event when it is not valid UTF-8.
std::string TVXBase64EncodedStringForString(std::string_view string);
std::string TVXBase64WebSafeEncodedStringForData(const tvx::Data& data);
// nullopt when the text is not valid (web-safe) base64.
std::optional<tvx::Data> TVXDataFromWebSafeBase64EncodedString(std::string_view string);
// The decoded bytes as UTF-8 text; nullopt when they are not valid UTF-8. nullopt text and
// invalid base64 post an error event and decode as no bytes ("").
std::optional<std::string> TVXBase64DecodedStringForString(std::optional<std::string_view> string);
