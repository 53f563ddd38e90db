// A convenience for apps that link the partner adapter: starts the ads SDK. Main thread.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

class TVX_EXPORT ZNTTVXMediationAdapterInitializer {
 public:
  // Starts the shared TVXMobileAds with no completion handler.
  static void start();
};
