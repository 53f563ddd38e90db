// Error domains, code tables and the construction and conversion of SDK errors. Plain
// functions without state; any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Error.h"

extern const char* const TVXErrorDomain;          // "com.tavrix.morvik" (public)
extern const char* const TVXErrorDomainInternal;  // "com.tavrix.morvik.internal"
extern const char* const TVXErrorUserInfoKeyResponseInfo;  // "tvx_response_info"

// The fixed texts of the three tables. Codes past a table, and negative codes, give the
// table's fallback ("Internal Error" for the public tables, "Internal error." internally).
std::string TVXRequestErrorDescriptionForCode(long code);
std::string TVXPresentationErrorDescriptionForCode(long code);
std::string TVXInternalErrorDescriptionForCode(long code);

// New errors whose user info holds only the description (the table's text when none is given).
tvx::ErrorRef TVXErrorWithRequestCodeAndDescription(long code, std::optional<std::string> description = std::nullopt);
tvx::ErrorRef TVXErrorWithPresentationCodeAndDescription(long code, std::optional<std::string> description = std::nullopt);
tvx::ErrorRef TVXErrorWithInternalCodeAndDescription(long code, std::optional<std::string> description = std::nullopt);

// The public request code an internal code becomes (5 past the table and for negative codes).
long TVXPublicErrorCodeForInternalCode(long internalCode);

// nil -> nil; a public error -> the same object; any other error -> a new public request error
// with the table text, the foreign error as underlying error (internal errors excepted) and
// "tvx_response_info" carried over.
tvx::ErrorRef TVXPublicRequestErrorFromError(const tvx::ErrorRef& error);
// As above, but always a new object (also for an error that is already public).
tvx::ErrorRef TVXRequestErrorFromNSError(const tvx::ErrorRef& error);
// nil -> nil; a public error -> the same object; else public code 22 wrapping the error, with
// "tvx_response_info" carried over.
tvx::ErrorRef TVXPublicPresentationErrorFromError(const tvx::ErrorRef& error);
