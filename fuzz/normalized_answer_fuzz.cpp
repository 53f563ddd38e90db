// The SDK core script's normalised ad answer: a response comes out only from an array
// "responses" whose first element is a dictionary with a dictionary (or no) "common" and an array
// (or no) "ad_configs"; actions only from an array "actions"; every other shape is reported,
// and the response's readers always answer a dictionary and an array.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/TVXServerTransaction.h"
#include "platform/foundation/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto result = tvx::parseJSON(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!result) return 0;
  TVXNormalizedAnswer answer = TVXNormalizedAnswerFromResult(*result);
  const tvx::Value& responses = (*result)["responses"];
  const tvx::Value& actions = (*result)["actions"];
  if (answer.response) {
    if (!responses.isArray() || responses.size() == 0) std::abort();
    const tvx::Value& first = responses[size_t{0}];
    if (!(tvx::Value(*answer.response) == first)) std::abort();
    TVXServerResponse response(*answer.response, nullptr, tvx::Data());
    if (response.common().size() != first["common"].dictionaryValue().size()) std::abort();
    if (response.adConfigurations().size() != first["ad_configs"].arrayValue().size()) std::abort();
  }
  if (!answer.actions.isNull() && !(answer.actions.isArray() && answer.actions == actions)) std::abort();
  if (result->isDictionary() && actions.isArray() && !answer.actions.isArray()) std::abort();
  bool wrongActions = result->isDictionary() && !actions.isNull() && !actions.isArray();
  if (wrongActions && answer.problems.empty()) std::abort();
  if (!result->isDictionary() && (answer.response || !answer.actions.isNull() || answer.problems.empty())) std::abort();
  return 0;
}
