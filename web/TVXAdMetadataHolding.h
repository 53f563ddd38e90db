// An ad that keeps the metadata its creative sends (the full-screen ads' content). Main thread.
#pragma once

#include "platform/foundation/Value.h"

class TVXAdMetadataHolding {
 public:
  virtual ~TVXAdMetadataHolding() = default;
  virtual void setAdMetadata(tvx::Value metadata) = 0;
};
