// The network extras of the SDK's own ad network: parameters that travel with the request as
// "extras". A plain value object without locks: fill it before the load.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <memory>
#include <optional>

#include "TavrixMobileAds/TVXAdNetworkExtras.h"
#include "platform/foundation/Value.h"

class TVX_EXPORT TVXExtras : public TVXAdNetworkExtras {
 public:
  // The parameters as given; JSONSafeAdditionalParameters() holds the same with every value
  // that JSON cannot hold made so (an error becomes a small dictionary, other objects their
  // description). Both are nullopt until parameters are set.
  const std::optional<tvx::Dictionary>& additionalParameters() const { return additionalParameters_; }
  void setAdditionalParameters(std::optional<tvx::Dictionary> parameters);
  const std::optional<tvx::Dictionary>& JSONSafeAdditionalParameters() const { return JSONSafeAdditionalParameters_; }

  // A new object of this object's class with the same parameters.
  virtual std::shared_ptr<TVXExtras> copy() const;

 protected:
  // A new, empty object of this object's class; a subclass with state of its own overrides both.
  virtual std::shared_ptr<TVXExtras> makeEmpty() const;

 private:
  std::optional<tvx::Dictionary> additionalParameters_;
  std::optional<tvx::Dictionary> JSONSafeAdditionalParameters_;
};
