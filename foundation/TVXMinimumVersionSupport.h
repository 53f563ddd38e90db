// Whether this OS version is one the SDK serves (13.0 or later; the framework itself loads on
// 12). Any thread.
#pragma once

class TVXMinimumVersionSupport {
 public:
  static bool OSIsSupported();
};
