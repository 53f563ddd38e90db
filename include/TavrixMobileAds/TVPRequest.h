// An ad request of the publisher console: a TVXRequest whose publisher-provided ID, category
// exclusions and custom targeting the console reads. A plain value object without locks.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <memory>

#include "TavrixMobileAds/TVXRequest.h"

class TVX_EXPORT TVPRequest : public TVXRequest {
 public:
  // A new, empty publisher-console request.
  static std::shared_ptr<TVPRequest> request();

 protected:
  std::shared_ptr<TVXRequest> makeEmpty() const override;
};
