/*
 * Copies the test device identifiers and geography into a newly created object.
 */
#include "TavrixMobileAds/CNSDebugSettings.h"

std::shared_ptr<CNSDebugSettings> CNSDebugSettings::copy() const {
  auto result = create();
  result->testDeviceIdentifiers_ = testDeviceIdentifiers_;
  result->geography_ = geography_;
  return result;
}

