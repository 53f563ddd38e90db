// Persistent dictionaries by key for foundation's components (buffered pings). The SQL storage
// implements it and installs its shared instance as the default. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/foundation/Value.h"

// The keys that foundation components store under.
inline constexpr char TVXStorageKeyBufferPings[] = "buffer_pings";

class TVXDictionaryStorage {
 public:
  virtual ~TVXDictionaryStorage() = default;
  // The dictionary stored under `key`, empty when there is none.
  virtual tvx::Dictionary dictionaryForKey(std::string_view key) const = 0;
  virtual void setDictionaryForKey(const tvx::Dictionary& dictionary, std::string_view key) = 0;
};

namespace tvx {

// Replaces the provider of the default storage (the SQL storage installs itself).
void setDefaultDictionaryStorageProvider(std::function<std::shared_ptr<TVXDictionaryStorage>()> provider);
// The default storage, or null when none is installed.
std::shared_ptr<TVXDictionaryStorage> defaultDictionaryStorage();

}  // namespace tvx
