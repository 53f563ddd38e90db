// What the app states once for all its ad requests: the devices that get test ads, the
// child-directed and under-age-of-consent tags, the highest ad content rating it accepts, its
// privacy personalization state, and whether its first-party identifier may be used.
// Any thread: every value lives on the object's own lock queue, a set is seen by a later read
// from the same thread, and the getters hand out copies.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"

namespace tvx {
class DispatchQueue;
}  // namespace tvx

// The ratings of maxAdContentRating. The configuration keeps any string it is given.
TVX_EXPORT extern const char* const TVXMaxAdContentRatingGeneral;            // "G"
TVX_EXPORT extern const char* const TVXMaxAdContentRatingParentalGuidance;   // "PG"
TVX_EXPORT extern const char* const TVXMaxAdContentRatingTeen;               // "T"
TVX_EXPORT extern const char* const TVXMaxAdContentRatingMatureAudience;     // "MA"

class TVX_EXPORT TVXRequestConfiguration : public tvx::Object {
 public:
  TVXRequestConfiguration();
  ~TVXRequestConfiguration() override;

  // nullopt: not stated.
  std::optional<bool> tagForUnderAgeOfConsent() const;
  void setTagForUnderAgeOfConsent(std::optional<bool> tag);
  std::optional<bool> tagForChildDirectedTreatment() const;
  void setTagForChildDirectedTreatment(std::optional<bool> tag);

  // The app's chosen state, forwarded unchanged; 0 until set.
  int64_t publisherPrivacyPersonalizationState() const;
  void setPublisherPrivacyPersonalizationState(int64_t state);

  // One of the rating constants above, or nullopt for none.
  std::optional<std::string> maxAdContentRating() const;
  void setMaxAdContentRating(std::optional<std::string> rating);

  // The test devices' identifiers, as the console line of a device that is not one prints them.
  std::optional<std::vector<std::string>> testDeviceIdentifiers() const;
  void setTestDeviceIdentifiers(std::optional<std::vector<std::string>> identifiers);

  // Whether requests may carry the publisher's first-party identifier (no getter).
  void setPublisherFirstPartyIDEnabled(bool enabled);

  // Whether the device of `deviceIdentifier` (this device when nullopt) is among the test
  // devices of the shared TVXMobileAds object's request configuration.
  bool isConfiguredTestDeviceWithDeviceIdentifier(const std::optional<std::string>& deviceIdentifier) const;

 private:
  struct State {
    std::optional<bool> tagForUnderAgeOfConsent;
    std::optional<bool> tagForChildDirectedTreatment;
    int64_t publisherPrivacyPersonalizationState = 0;
    std::optional<std::string> maxAdContentRating;
    std::optional<std::vector<std::string>> testDeviceIdentifiers;
  };

  std::shared_ptr<tvx::DispatchQueue> lockQueue_;
  std::shared_ptr<State> state_;  // on lockQueue_
};
