// The system proxy settings, as the platform's dictionary: "HTTPEnable"/"HTTPProxy"/"HTTPPort",
// "HTTPSEnable"/"HTTPSProxy"/"HTTPSPort" from the process's http_proxy and https_proxy
// environment (either case), and "__SCOPED__" with one (empty) entry per network interface
// name. Tests may set the whole dictionary. Any thread.
#pragma once

#include "platform/foundation/Value.h"

namespace tvx {

class ProxySettings {
 public:
  // A fresh reading (or the dictionary a test set).
  static Value system();

  static void setSystemForTesting(Value settings);
  static void resetForTesting();
};

}  // namespace tvx
