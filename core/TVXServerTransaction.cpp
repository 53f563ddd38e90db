/*
 * Reads the normalised answer of the script defensively, since its shape is not guaranteed.
 * TVXNormalizedAnswerFromResult picks out the first response and the actions and describes what it
 * had to reject; the accessors of TVXServerResponse then look up the two parts by type. Absent or
 * null parts are accepted silently, while a wrong type is reported.
 */
#include "core/TVXServerTransaction.h"

#include "foundation/TVXCollections.h"

TVXServerResponse::TVXServerResponse(tvx::Dictionary configuration, tvx::HTTPURLResponseRef response, tvx::Data responseBody)
    : configuration_(std::move(configuration)), rawResponse_(std::move(response)), rawResponseData_(std::move(responseBody)) {}

tvx::Dictionary TVXServerResponse::common() const {
  return TVXObjectForKeyIfIsKindOfClass(configuration_, "common", TVXClass::Dictionary).dictionaryValue();
}

tvx::Array TVXServerResponse::adConfigurations() const {
  return TVXObjectForKeyIfIsKindOfClass(configuration_, "ad_configs", TVXClass::Array).arrayValue();
}

TVXNormalizedAnswer TVXNormalizedAnswerFromResult(const tvx::Value& result) {
  TVXNormalizedAnswer answer;
  if (!result.isDictionary()) {
    answer.problems.push_back("the answer is not a dictionary");
    return answer;
  }
  const tvx::Value* responses = result.isDictionary() ? result.find("responses") : nullptr;
  if (responses && !responses->isNull()) {
    if (!responses->isArray()) {
      answer.problems.push_back("\"responses\" is not an array");
    } else if (responses->size() > 0) {
      // Later elements are ignored. The typed zero selects access by index, as a bare 0 could also
      // convert to a null pointer key.
      const tvx::Value& first = (*responses)[size_t{0}];
      const tvx::Value* common = first.isDictionary() ? first.find("common") : nullptr;
      const tvx::Value* adConfigurations = first.isDictionary() ? first.find("ad_configs") : nullptr;
      // One wrong part rejects the whole response, and only the first fault found in it is
      // described.
      if (!first.isDictionary()) {
        answer.problems.push_back("the first response is not a dictionary");
      } else if (common && !common->isNull() && !common->isDictionary()) {
        answer.problems.push_back("\"common\" is not a dictionary");
      } else if (adConfigurations && !adConfigurations->isNull() && !adConfigurations->isArray()) {
        answer.problems.push_back("\"ad_configs\" is not an array");
      } else {
        answer.response = first.dictionaryValue();
      }
    }
  }
  // Judged apart from the responses: {"responses": 5, "actions": []} gives one problem, no
  // response and an empty actions array.
  const tvx::Value* actions = result.isDictionary() ? result.find("actions") : nullptr;
  if (actions && !actions->isNull()) {
    if (actions->isArray()) {
      answer.actions = *actions;
    } else {
      answer.problems.push_back("\"actions\" is not an array");
    }
  }
  return answer;
}
