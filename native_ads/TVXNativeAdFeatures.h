// What the server grants one native ad: publisher reporting and rendering permissions, custom
// click and mute features, the validator URL, the custom format, the AdChoices position and the
// measurement media type. Built once from the ad configuration and its native options (the
// configuration's "options"."native"); immutable, any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

class TVXNativeAdFeatures : public tvx::Object {
 public:
  // Either argument may be null or of another kind; what is missing reads NO, nil or 0.
  TVXNativeAdFeatures(const tvx::Value& adConfiguration, const tvx::Value& nativeOptions);
  // The native options of an ad configuration ("options"."native"), null when absent.
  static tvx::Value nativeOptionsOfAdConfiguration(const tvx::Value& adConfiguration);

  bool publisherClickReportingAllowed() const { return publisherClickReportingAllowed_; }
  bool publisherTouchReportingAllowed() const { return publisherTouchReportingAllowed_; }
  bool publisherImpressionReportingAllowed() const { return publisherImpressionReportingAllowed_; }
  bool publisherRenderAdChoicesAllowed() const { return publisherRenderAdChoicesAllowed_; }
  bool publisherOwnedAdViewAllowed() const { return publisherOwnedAdViewAllowed_; }
  bool customOnePointFiveClickAllowlisted() const { return customOnePointFiveClickAllowlisted_; }
  bool customClickGestureAllowed() const { return customClickGestureAllowed_; }
  bool customMuteThisAdRequested() const { return customMuteThisAdRequested_; }
  const std::optional<tvx::URL>& nativeAdValidatorURL() const { return nativeAdValidatorURL_; }
  const std::optional<std::string>& customFormatID() const { return customFormatID_; }
  int64_t preferredAdChoicesPosition() const { return preferredAdChoicesPosition_; }
  int64_t mediaType() const { return mediaType_; }

 private:
  bool publisherClickReportingAllowed_;
  bool publisherTouchReportingAllowed_;
  bool publisherImpressionReportingAllowed_;
  bool publisherRenderAdChoicesAllowed_;
  bool publisherOwnedAdViewAllowed_;
  bool customOnePointFiveClickAllowlisted_;
  bool customClickGestureAllowed_;
  bool customMuteThisAdRequested_;
  std::optional<tvx::URL> nativeAdValidatorURL_;
  std::optional<std::string> customFormatID_;
  int64_t preferredAdChoicesPosition_;
  int64_t mediaType_;
};
using TVXNativeAdFeaturesRef = std::shared_ptr<TVXNativeAdFeatures>;
