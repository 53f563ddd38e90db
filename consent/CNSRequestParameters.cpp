/*
 * Copies through the setters, so the result holds its own debug settings.
 */
#include "TavrixMobileAds/CNSRequestParameters.h"

std::shared_ptr<CNSRequestParameters> CNSRequestParameters::copy() const {
  auto result = create();
  result->setTagForUnderAgeOfConsent(tag_);
  result->setDebugSettings(debugSettings_);
  return result;
}
