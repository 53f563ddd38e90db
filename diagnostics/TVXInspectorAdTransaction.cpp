/*
 * Builds the record of one finished ad request, fixing its outcome, time and ad type at
 * construction, and lets its maker discard the raw response afterwards.
 */
#include "diagnostics/TVXInspectorAdTransaction.h"

// The state is read from `errors` before that vector is moved away, which holds because `state_`
// is declared ahead of `errors_`; one error is enough for AD_LOAD_FAILED.
TVXInspectorAdTransaction::TVXInspectorAdTransaction(TVXResponseInfoRef responseInfo, std::optional<std::string> requestOrigin,
                                                     std::optional<tvx::URLRequest> URLRequest,
                                                     std::optional<tvx::Dictionary> adResponseHeaders,
                                                     std::optional<tvx::Data> adResponseBody, const tvx::Array& adTypes,
                                                     tvx::Dictionary extras, std::vector<tvx::ErrorRef> errors)
    : state_(errors.empty() ? TVXInspectorAdResponseStateLoaded : TVXInspectorAdResponseStateLoadFailed),
      responseTimeSinceEpoch_(tvx::Date::now().timeIntervalSince1970()),
      responseInfo_(std::move(responseInfo)),
      requestOrigin_(std::move(requestOrigin)),
      URLRequest_(std::move(URLRequest)),
      adResponseHeaders_(std::move(adResponseHeaders)),
      adResponseBody_(std::move(adResponseBody)),
      extras_(std::move(extras)),
      errors_(std::move(errors)) {
  // Only the front element counts: ["a", "b"] gives "a", while [1, "a"] or an empty array leaves
  // the ad type nil.
  if (!adTypes.empty() && adTypes.front().isString()) adType_ = adTypes.front().stringValue();
}

// Leaves `state_` and the errors as they were, so the flag is what tells a dropped response from
// one that came without headers or body.
void TVXInspectorAdTransaction::dropResponse() {
  adResponseHeaders_.reset();
  adResponseBody_.reset();
  responseDropped_ = true;
}
