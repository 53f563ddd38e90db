// The in-memory state of a key/value store: current values and changed values not yet handed
// to the writer. Not synchronised: the owning store touches it only on its lock queue.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"
#include "settings/TVXSettings.h"

namespace tvx {

class KeyValueStoreState {
 public:
  StringKeyMap<Value> values;
  StringKeyMap<std::string> valuesToWrite;

  // Sets the value when it differs from the current one (a string never equals a number) and
  // marks it for writing; false when nothing changed.
  bool update(const std::string& key, std::string value);
  // The values to write, leaving none pending.
  StringKeyMap<std::string> takeValuesToWrite();
  // Marks values whose write failed for the next write, unless a newer value replaced them.
  void retryFailedWrites(const StringKeyMap<std::string>& failed);
};

// The pushed entries as the text they are stored as (see settingsStringValue); entries of other
// kinds are left out after an error event.
std::vector<std::pair<std::string, std::string>> storedStringEntries(const Dictionary& entries);

}  // namespace tvx
