// The remote configuration's fetch result: a configuration is accepted exactly when its text is
// a JSON object with "status" 1 and a number "cache_ttl_sec", and then it is that object; any
// refusal comes with an error. A whole result given as JSON goes through the same ladder.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/TVXRemoteConfigurationSource.h"
#include "fuzz/FuzzSandbox.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  tvx::ErrorRef error;
  tvx::Value configuration =
      TVXRemoteConfigurationFromFetchResult(tvx::Value::dictionary({{"isSuccessful", true}, {"appSettingsJson", text}}), &error);
  auto parsed = tvx::parseJSON(text);
  bool acceptable = parsed && parsed->isDictionary() && (*parsed)["status"].isNumber() && (*parsed)["status"] == tvx::Value(1) &&
                    (*parsed)["cache_ttl_sec"].isNumber();
  if (configuration.isNull() == acceptable) std::abort();
  if (configuration.isNull() != static_cast<bool>(error)) std::abort();
  if (acceptable && configuration != *parsed) std::abort();

  if (parsed && parsed->isDictionary()) {
    tvx::ErrorRef resultError;
    tvx::Value fromResult = TVXRemoteConfigurationFromFetchResult(*parsed, &resultError);
    if (fromResult.isNull() != static_cast<bool>(resultError)) std::abort();
    if (!fromResult.isNull() && !(*parsed)["errorMessage"].isNull() && (*parsed)["errorMessage"].isString()) std::abort();
  }
  return 0;
}
