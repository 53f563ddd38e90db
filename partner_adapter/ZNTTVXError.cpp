/*
 * Builds an error from a case; the not-ready text is the starting value, kept when neither
 * comparison matches.
 */
#include "partner_adapter/ZNTTVXError.h"

tvx::ErrorRef ZNTTVXErrorMake(ZNTTVXError error) {
  const char* description = "The interstitial ad is not ready to be shown.";
  if (error == ZNTTVXError::NativeLoadFailed) description = "ZNT SDK failed to load native ad.";
  if (error == ZNTTVXError::AdExpired) description = "The ad expired.";
  return tvx::Error::withDescription(ZNTTVXErrorDomain, static_cast<long>(error), description);
}
