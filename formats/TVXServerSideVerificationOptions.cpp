/*
 * Makes a new options object that carries over the user identifier and the custom reward string.
 */
#include "TavrixMobileAds/TVXServerSideVerificationOptions.h"

std::shared_ptr<TVXServerSideVerificationOptions> TVXServerSideVerificationOptions::copy() const {
  auto options = std::make_shared<TVXServerSideVerificationOptions>();
  options->userIdentifier_ = userIdentifier_;
  options->customRewardString_ = customRewardString_;
  return options;
}
