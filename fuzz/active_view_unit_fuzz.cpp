// The ad configuration's "active_view" dictionary (server JSON) and a viewability record made
// from the input, through the active-view unit and the creative's script. What must always
// hold: the script is the function applied to JSON text that has no raw U+2028 or U+2029 and
// reads back as exactly the units it was made from; the configuration travels unchanged; the
// flags are "1" or "0"; a unit without JSON form gives no script.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/TVXJSON.h"
#include "fuzz/FuzzSandbox.h"
#include "measurement/TVXActiveViewReporter.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "platform/uikit/Geometry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  return 0;
}

namespace {
double number(const uint8_t* data, size_t size, size_t at) {
  double d = 0;
  if (size >= at + sizeof d) std::memcpy(&d, data + at, sizeof d);
  return d;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first 33 bytes (when present) give the flags and a rectangle; the rest is the JSON.
  size_t header = size > 33 ? 33 : 1;
  std::string text(reinterpret_cast<const char*>(data) + header, size - header);
  tvx::Value parsed = TVXJSONDeserializeDictionary(text);

  tvx::Value record;
  record.set(TVXViewVisibilityKeyVisible, (data[0] & 1) != 0);
  if (data[0] & 2) record.set(TVXViewabilityKeyWindowVisible, (data[0] & 4) != 0);
  tvx::Rect rect(number(data, size, 1), number(data, size, 9), number(data, size, 17), number(data, size, 25));
  record.set(TVXViewabilityKeyViewBounds, tvx::GeometryValue::withRect(rect));
  if (data[0] & 8) record.set(TVXViewabilityKeyScrollableContainersBounds, tvx::Value(tvx::Array{tvx::GeometryValue::withRect(rect)}));

  TVXActiveViewUnitDescription description;
  description.adFormat = "banner_mb";
  if (parsed.isDictionary()) description.configuration = parsed.dictionaryValue();
  description.hashCode = "h";
  description.unloaded = (data[0] & 16) != 0;
  tvx::Dictionary unit = TVXActiveViewUnit(record, description);

  for (const char* flag : {"isVisible", "isSubViewOfVisibleWindow"}) {
    const std::string& value = unit[flag].stringValue();
    if (value != "1" && value != "0") std::abort();
  }
  if (parsed.isDictionary() && !(unit["activeViewJSON"] == parsed)) std::abort();
  if (!parsed.isDictionary() && !unit["activeViewJSON"].isNull()) std::abort();
  if (description.unloaded != (unit["doneReasonCode"].stringValue() == "u")) std::abort();

  tvx::Value argument(tvx::Dictionary{{"units", tvx::Value(tvx::Array{tvx::Value(unit)})}});
  auto script = TVXActiveViewCreativeScript("ZEPH_updateActiveView", argument);
  if (!script) {
    if (tvx::isValidJSONObject(argument)) std::abort();
    return 0;
  }
  const std::string prefix = "ZEPH_updateActiveView(";
  if (script->compare(0, prefix.size(), prefix) != 0 || script->back() != ')') std::abort();
  if (script->find("\xE2\x80\xA8") != std::string::npos || script->find("\xE2\x80\xA9") != std::string::npos) std::abort();
  std::string json = script->substr(prefix.size(), script->size() - prefix.size() - 1);
  tvx::ErrorRef error;
  tvx::Value back = TVXJSONDeserializeDictionary(json, &error);
  if (error || !(back == argument)) std::abort();
  return 0;
}
