// The app's network extras for the partner adapter: the native load options handed to the
// partner's native ad unit untouched. A plain value object: fill it before the load.
#pragma once

#include <memory>

#include "TavrixMobileAds/TVXAdNetworkExtras.h"
#include "TavrixMobileAds/TVXExport.h"
#include "platform/partner_sdk/PartnerSDK.h"

class TVX_EXPORT ZNTTVXExtras : public TVXAdNetworkExtras {
 public:
  // The parameters may be null.
  explicit ZNTTVXExtras(std::shared_ptr<tvx::znt::NativeParameters> nativeParameters);

  const std::shared_ptr<tvx::znt::NativeParameters>& nativeParameters() const { return nativeParameters_; }
  void setNativeParameters(std::shared_ptr<tvx::znt::NativeParameters> nativeParameters) {
    nativeParameters_ = std::move(nativeParameters);
  }

 private:
  std::shared_ptr<tvx::znt::NativeParameters> nativeParameters_;
};
