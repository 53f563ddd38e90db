/*
 * Turns a dynamic type into a readable class name: the ABI demangler's output when it succeeds,
 * otherwise the raw mangled name.
 */
#include "TavrixMobileAds/TVXAdNetworkExtras.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

std::string TVXAdNetworkExtras::className() const { return classNameOf(typeid(*this)); }

std::string TVXAdNetworkExtras::classNameOf(const std::type_info& type) {
  int status = 0;
  // Freed with free because the demangler allocates with malloc.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}
