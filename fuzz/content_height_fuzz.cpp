// A creative's content height, from a script result or the parameters of its "contentSize"
// action (JSON here, as either arrives as a value). What must always hold: an accepted height
// is finite and at least 0; a number is accepted exactly when it is finite and not negative;
// text is accepted only as a whole number, and then as that number; nothing else is accepted.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/TVXContentSizeMonitor.h"
#include "platform/foundation/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // The raw text as a string result.
  std::optional<double> fromText = TVXContentHeightFromValue(tvx::Value(text));
  if (fromText) {
    if (!std::isfinite(*fromText) || *fromText < 0) std::abort();
    char* end = nullptr;
    double again = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || again != *fromText) std::abort();
  }
  auto json = tvx::parseJSON(text);
  if (!json) return 0;
  std::optional<double> height = TVXContentHeightFromValue(*json);
  if (height && (!std::isfinite(*height) || *height < 0)) std::abort();
  if (json->isNumber()) {
    double number = json->doubleValue();
    bool valid = std::isfinite(number) && number >= 0;
    if (height.has_value() != valid || (valid && *height != number)) std::abort();
  } else if (!json->isString() && height) {
    std::abort();
  }
  return 0;
}
