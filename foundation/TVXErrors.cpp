/*
 * Builds SDK errors from code tables and converts foreign or internal errors to public ones. A
 * code is looked up by position in its table, and an empty or absent entry gives a fallback text.
 * Conversion first picks a public code, then takes the description from that code's table, so the
 * source error's own text does not become the new description. Response info is copied across, and
 * public errors can pass through untouched.
 */
#include "foundation/TVXErrors.h"

#include <array>

#include "foundation/TVXFormat.h"

const char* const TVXErrorDomain = "com.tavrix.morvik";
const char* const TVXErrorDomainInternal = "com.tavrix.morvik.internal";
const char* const TVXErrorUserInfoKeyResponseInfo = "tvx_response_info";

namespace {

// The two fallbacks differ in case and in the full stop; callers and tests see the exact text.
constexpr const char* kPublicFallback = "Internal Error";
constexpr const char* kInternalFallback = "Internal error.";

// Empty entries have no text of their own and give the fallback.
constexpr std::array<const char*, 21> kRequestTexts = {
    "Request Error: Invalid request.",
    "Request Error: No ad to show.",
    "Request Error: A network error occurred.",
    "Request Error: Server error processing the request.",
    "Request Error: This device's OS version is below the minimum supported by QRX SDK.",
    "Request Error: The Tavrix ad request was unable to be fulfilled before a timeout occurred.",
    "",
    "Request Error: The mediation response was invalid.",
    "Request Error: Cannot find an ad network adapter for mediation.",
    "Request Error: No ad to show from all configured ad networks.",
    "Request Error: Incompatible ad type requested.",
    "Request Error: Internal error.",
    "Request Error: Invalid argument.",
    "Request Error: Received invalid response.",
    "", "", "", "", "",
    "Request Error: Will not send request because ad has been used.",
    "",  // 20 is built with its hint
};

// Entry 0 is code 15 and the last entry is code 22. The two empty strings hold the places of 19
// and 20, so removing them would shift the texts of 21 and 22.
constexpr std::array<const char*, 8> kPresentationTexts = {
    "Presentation Error: Cannot present ad. It is not ready.",
    "Presentation Error: Ad does not fit in view controller.",
    "Presentation Error: Internal Error.",
    "Presentation Error: Will not present ad because ad object has been used.",
    "",
    "",
    "Presentation Error: Presentation must be called on the main thread.",
    "Presentation Error: Mediation adapter failed to present.",
};
constexpr unsigned long kFirstPresentationCode = 15;

// One row of the internal table; the row's position is the internal code.
struct InternalEntry {
  const char* text;
  long publicCode;
};
// Rows are positional: one inserted in the middle would renumber those after it. Codes 2, 7 and
// 17, two timeouts and a cancelled load, become public 5; the other rows become 11.
constexpr std::array<InternalEntry, 23> kInternalTable = {{
    {"Request in progress.", 11},
    {"Bad adapter response.", 11},
    {"The JavaScript function timed out waiting for a result.", 5},
    {"JavaScript function completed but failed.", 11},
    {"JavaScript string is invalid.", 11},
    {"Failed to load Javascript context.", 11},
    {"File could not be read.", 11},
    {"Ad loading was cancelled.", 5},
    {"Invalid URL.", 11},
    {"Failed to create empty file.", 11},
    {"Precache cancelled.", 11},
    {"Video asset loading cancelled.", 11},
    {"VXCache file load cancelled.", 11},
    {"Video asset loading failed to create buffer for downloading video.", 11},
    {"Video asset loading failed to load assets. Too many bad request.", 11},
    {"Failed to load image asset.", 11},
    {"Failed to load required asset.", 11},
    {"Asynchronous operation timed out.", 5},
    {"Invalid video configuration.", 11},
    {"Error while fetching remote configuration.", 11},
    {"Remote configuration could not be loaded.", 11},
    {"Remote configuration JSON had unsuccessful status code.", 11},
    {"", 11},  // 22: the caller's own message
}};
// Differs from the 11 of most rows: code 22 is still in the table and gives 11, while 23 is past
// it and gives 5.
constexpr long kInternalPastTablePublicCode = 5;

constexpr const char* kMorvikSetupPage = "https://developers.tavrix.example/morvik/ios/quick-start#update-your-info-plist";
constexpr const char* kVarnelSetupPage = "https://developers.tavrix.example/varnel/ios/quick-start#update-your-info-plist";

tvx::ErrorRef makeError(const char* domain, long code, std::string description) {
  return tvx::Error::withDescription(domain, code, std::move(description));
}

}  // namespace

std::string TVXRequestErrorDescriptionForCode(long code) {
  // A negative code turns into a very large unsigned number, so the single upper bound below
  // rejects it as well.
  const auto index = static_cast<unsigned long>(code);
  // Must come before the table lookup, where the empty entry for 20 would give the fallback.
  if (index == 20) {
    const std::string hint = std::string("Tavrix Morvik publishers, follow instructions at ") + kMorvikSetupPage +
                             " to set a valid application ID. Tavrix Varnel publishers, follow instructions at " +
                             kVarnelSetupPage + ".";
    return tvx::formatString("The Tavrix Mobile Ads SDK was initialized without an application ID. %@", hint);
  }
  // The bound is tested first, so the first character is read from an existing entry; a leading
  // terminator marks an empty one.
  if (index < kRequestTexts.size() && *kRequestTexts[index]) return kRequestTexts[index];
  return kPublicFallback;
}

std::string TVXPresentationErrorDescriptionForCode(long code) {
  // Code 21 gives index 6. Codes 0 to 14 wrap around to huge values, and -1 stays huge after the
  // subtraction, so the size check rejects them too.
  const auto index = static_cast<unsigned long>(code) - kFirstPresentationCode;
  if (static_cast<unsigned long>(code) >= kFirstPresentationCode && index < kPresentationTexts.size() &&
      *kPresentationTexts[index]) {
    return kPresentationTexts[index];
  }
  return kPublicFallback;
}

std::string TVXInternalErrorDescriptionForCode(long code) {
  const auto index = static_cast<unsigned long>(code);
  // Code 22 is in range but has no text, so an error made with it and no description reads as the
  // fallback.
  if (index < kInternalTable.size() && *kInternalTable[index].text) return kInternalTable[index].text;
  return kInternalFallback;
}

tvx::ErrorRef TVXErrorWithRequestCodeAndDescription(long code, std::optional<std::string> description) {
  // Only an absent description selects the table; an empty string that was passed in is kept as it
  // is.
  return makeError(TVXErrorDomain, code, description ? std::move(*description) : TVXRequestErrorDescriptionForCode(code));
}

tvx::ErrorRef TVXErrorWithPresentationCodeAndDescription(long code, std::optional<std::string> description) {
  return makeError(TVXErrorDomain, code,
                   description ? std::move(*description) : TVXPresentationErrorDescriptionForCode(code));
}

tvx::ErrorRef TVXErrorWithInternalCodeAndDescription(long code, std::optional<std::string> description) {
  // The internal domain set here is what later makes the conversion map the code instead of
  // wrapping the error.
  return makeError(TVXErrorDomainInternal, code,
                   description ? std::move(*description) : TVXInternalErrorDescriptionForCode(code));
}

long TVXPublicErrorCodeForInternalCode(long internalCode) {
  const auto index = static_cast<unsigned long>(internalCode);
  // Does not look at the text, so a row without one still supplies its public code.
  return index < kInternalTable.size() ? kInternalTable[index].publicCode : kInternalPastTablePublicCode;
}

namespace {

// Code and user info of the public request error that `error` (not public, not nil) becomes.
std::pair<long, tvx::Value> publicRequestParts(const tvx::ErrorRef& error) {
  tvx::Value userInfo = tvx::Value::dictionary();
  long code;
  if (error->domain() == TVXErrorDomainInternal) {
    // The internal error is not attached as underlying error; what remains of it is the mapped
    // code and any response info. Internal 17, for example, becomes public 5.
    code = TVXPublicErrorCodeForInternalCode(error->code());
  } else {
    userInfo.set(tvx::kErrorUnderlyingErrorKey, tvx::Value(error));
    // URL loading errors become 2, the network error; any other domain becomes 9, no ad from the
    // configured networks. An adapter's own code 3 thus stays reachable through the underlying
    // error alone.
    code = error->domain() == tvx::kURLErrorDomain ? 2 : 9;
  }
  // Uses the public code chosen above, so code and description agree.
  userInfo.set(tvx::kErrorLocalizedDescriptionKey, TVXRequestErrorDescriptionForCode(code));
  // The key is left out when the source has none, so its presence tells callers that there is
  // response info.
  if (const auto* responseInfo = error->userInfo().find(TVXErrorUserInfoKeyResponseInfo)) {
    userInfo.set(TVXErrorUserInfoKeyResponseInfo, *responseInfo);
  }
  return {code, std::move(userInfo)};
}

}  // namespace

tvx::ErrorRef TVXPublicRequestErrorFromError(const tvx::ErrorRef& error) {
  if (!error) return nullptr;
  // Tested before anything is built: a public error keeps its identity, its code and a custom
  // description.
  if (error->domain() == TVXErrorDomain) return error;
  auto [code, userInfo] = publicRequestParts(error);
  return tvx::Error::make(TVXErrorDomain, code, std::move(userInfo));
}

tvx::ErrorRef TVXRequestErrorFromNSError(const tvx::ErrorRef& error) {
  if (!error) return nullptr;
  auto converted = TVXPublicRequestErrorFromError(error);
  // Rebuilds from code and user info, so an already public error yields an equal but distinct
  // object. For other errors this is a second object with the same contents as the first.
  return tvx::Error::make(TVXErrorDomain, converted->code(), converted->userInfo());
}

tvx::ErrorRef TVXPublicPresentationErrorFromError(const tvx::ErrorRef& error) {
  if (!error) return nullptr;
  if (error->domain() == TVXErrorDomain) return error;
  tvx::Value userInfo = tvx::Value::dictionary();
  // Unlike the request conversion, this wraps internal errors too.
  userInfo.set(tvx::kErrorUnderlyingErrorKey, tvx::Value(error));
  // Code 22 is index 7 of the presentation table, the adapter failure. It is used whatever the
  // source's domain or code.
  userInfo.set(tvx::kErrorLocalizedDescriptionKey, TVXPresentationErrorDescriptionForCode(22));
  if (const auto* responseInfo = error->userInfo().find(TVXErrorUserInfoKeyResponseInfo)) {
    userInfo.set(TVXErrorUserInfoKeyResponseInfo, *responseInfo);
  }
  return tvx::Error::make(TVXErrorDomain, 22, std::move(userInfo));
}
