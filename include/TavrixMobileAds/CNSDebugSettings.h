// Debug settings of a consent update: test device identifiers and a simulated geography.
// A plain value object, not locked: use it from one thread at a time.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"

// Geographies a consent request can simulate.
enum CNSDebugGeography : int64_t {
  CNSDebugGeographyDisabled = 0,
  CNSDebugGeographyEEA = 1,
  CNSDebugGeographyNotEEA = 2,
};

class TVX_EXPORT CNSDebugSettings : public tvx::Object {
 public:
  static std::shared_ptr<CNSDebugSettings> create() { return std::make_shared<CNSDebugSettings>(); }

  const std::optional<std::vector<std::string>>& testDeviceIdentifiers() const { return testDeviceIdentifiers_; }
  void setTestDeviceIdentifiers(std::optional<std::vector<std::string>> identifiers) {
    testDeviceIdentifiers_ = std::move(identifiers);
  }
  int64_t geography() const { return geography_; }
  void setGeography(int64_t geography) { geography_ = geography; }

  // A new object with the same identifiers and geography.
  std::shared_ptr<CNSDebugSettings> copy() const;

 private:
  std::optional<std::vector<std::string>> testDeviceIdentifiers_;
  int64_t geography_ = 0;
};
