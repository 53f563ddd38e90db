// The script text the SDK builds for pages: string literals, JSON literals and the
// `ZEPH_ReceiveMessage` calls that send a page an event. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// The script of a call `ZEPH_ReceiveMessage('name')` or, with parameters,
// `ZEPH_ReceiveMessage('name', {...})`; the name is an escaped string literal, and parameters
// that cannot be serialised give the call without them.
std::string TVXJSScriptForFunctionName(const std::string& name, const std::optional<tvx::Value>& parameters);
// `text` as a single-quoted JavaScript string literal (quotes, backslashes, control characters,
// U+2028 and U+2029 escaped).
std::string TVXJavaScriptStringLiteral(std::string_view text);
// The value as compact JSON text that can stand as an expression in a script: U+2028 and U+2029
// escaped. Nil (and the error) when it cannot be serialised.
std::optional<std::string> TVXJSONScriptLiteral(const tvx::Value& value, tvx::ErrorRef* error = nullptr);
