// What a renderer reports beside its ads: the class of the ad network adapter that produced them
// and, from a renderer that ran a load of its own, the complete response info that stands in for
// the one the render pipeline would build. Immutable; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TavrixMobileAds/TVXResponseInfo.h"
#include "platform/foundation/Object.h"

class TVXAdRenderingMetadata : public tvx::Object {
 public:
  explicit TVXAdRenderingMetadata(std::optional<std::string> adNetworkClassName,
                                  TVXResponseInfoRef responseInfoOverride = nullptr)
      : adNetworkClassName_(std::move(adNetworkClassName)),
        responseInfoOverride_(responseInfoOverride ? responseInfoOverride->copy() : nullptr) {}

  const std::optional<std::string>& adNetworkClassName() const { return adNetworkClassName_; }
  // A copy of the response info given.
  const TVXResponseInfoRef& responseInfoOverride() const { return responseInfoOverride_; }

 private:
  const std::optional<std::string> adNetworkClassName_;
  const TVXResponseInfoRef responseInfoOverride_;
};
using TVXAdRenderingMetadataRef = std::shared_ptr<const TVXAdRenderingMetadata>;
