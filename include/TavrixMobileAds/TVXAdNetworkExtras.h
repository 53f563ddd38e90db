// Network extras: what the app hands to one ad network's adapter through a request. A request
// keeps one extras object per class name; an adapter names the class of its extras. Extras are
// plain value objects without locks: fill them before the load.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <string>
#include <typeinfo>

#include "platform/foundation/Object.h"

class TVX_EXPORT TVXAdNetworkExtras : public tvx::Object {
 public:
  // The name the request keeps this object under: by default its C++ class name
  // ("TVXExtras"). Any thread.
  virtual std::string className() const;
  // The class name of a type, as className() gives it for an object of exactly that type.
  static std::string classNameOf(const std::type_info& type);
};
