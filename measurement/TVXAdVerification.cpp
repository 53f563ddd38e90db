#include "measurement/TVXAdVerification.h"

#include "foundation/TVXSettingsSeam.h"

const char* const TVXOMIDServiceVersionString = "1.5.2";

std::shared_ptr<TVXAdVerification> TVXAdVerification::sharedInstance() {
  if (!tvx::setting(tvx::settings::OMIDEnabled)) return nullptr;
  static const auto instance = std::make_shared<TVXAdVerification>();
  return instance;
}
