// The partner adapter's class side as the current adapter interface sees it: its versions, its
// extras class and its set-up. The class object registered under "ZNTTVXMediationAdapter"
// answers these. Any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "TavrixMobileAds/TVXMediationAdapter.h"

class ZNTTVXBaseAdapter : public TVXMediationAdapter {
 public:
  ZNTTVXBaseAdapter() = default;

  // {1, 0, 3}
  static TVXVersionNumber adapterVersion();
  // The partner SDK's version text read as three numbers (versionNumberFromText).
  static TVXVersionNumber adSDKVersion();
  // "ZNTTVXExtras"
  static std::string networkExtrasClass();
  // Calls the handler at once, on the calling thread, with no error; the configuration is not read.
  static void setUpWithConfiguration(std::shared_ptr<TVXMediationServerConfiguration> configuration,
                                     TVXMediationAdapterClass::SetUpCompletionHandler completionHandler);

  // Dot-separated pieces, each a signed 64-bit decimal (optional sign, one or more digits, in
  // range) or else 0; exactly three pieces give the version, any other count {0, 0, 0}.
  static TVXVersionNumber versionNumberFromText(std::string_view text);
};
