/*
 * Reduces a render to one exit status, looking at ads before errors, and bounds-checks the slot
 * array so that a bad index never touches memory.
 */
#include "core/TVXAdRenderResult.h"

#include "foundation/TVXErrors.h"
#include "foundation/TVXReporting.h"

TVXAdRenderExitStatus TVXAdRenderResult::exitStatus() const {
  if (!ads_.empty()) return TVXAdRenderExitStatusLoaded;
  if (errors_.empty()) return TVXAdRenderExitStatusNoAds;
  const tvx::ErrorRef& first = errors_.front();
  // A null first error still counts as a failure; later entries are not consulted.
  if (!first) return TVXAdRenderExitStatusFailed;
  const bool internal = first->domain() == TVXErrorDomainInternal;
  if (internal && first->code() == 17) return TVXAdRenderExitStatusTimedOut;
  // Code 8 matches in both domains, whereas 17 in TVXErrorDomain falls through to failed.
  if ((internal || first->domain() == TVXErrorDomain) && first->code() == 8) return TVXAdRenderExitStatusNoAdapter;
  return TVXAdRenderExitStatusFailed;
}

TVXAdRenderResultRef TVXNullableRenderResultArray::renderResultAtIndex(size_t index) const {
  if (index >= slots_.size()) {
    TVXPostErrorEvent(nullptr, "Attempted to read a TVXAdRenderResult beyond the bounds of the array.");
    return nullptr;
  }
  return slots_[index];
}

void TVXNullableRenderResultArray::setRenderResultAtIndex(TVXAdRenderResultRef result, size_t index) {
  if (index >= slots_.size()) {
    TVXPostErrorEvent(nullptr, "Attempted to insert a TVXAdRenderResult beyond the bounds of the array.");
    return;
  }
  slots_[index] = std::move(result);
}
