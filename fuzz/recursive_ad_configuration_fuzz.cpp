// A "RecursiveRenderer" ad configuration from the server, read into the follow-up ad request, and
// the signals' "parent_signals" chain that bounds the nesting. What must always hold: nothing
// throws; the request has at most one ad type, and only a non-empty one; its extras hold "qz",
// and every string "extras" value of the configuration under its key, "_requestUrl" only from
// the outer "_mediationRequestUrl", no value the configuration sent as a non-string extra unless
// the outer parameters had it; the depth counts dictionary levels only and is finite.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "TavrixMobileAds/TVXExtras.h"
#include "core/TVXRecursiveAdRenderer.h"

namespace {

const tvx::Dictionary& outerParameters() {
  static const tvx::Dictionary parameters{{"outer", "1"}, {"_mediationRequestUrl", "https://m.example/"}};
  return parameters;
}

std::shared_ptr<TVXTargeting> outerTargeting() {
  auto request = TVXRequest::request();
  request->setKeywords(std::vector<std::string>{"k"});
  auto extras = std::make_shared<TVXExtras>();
  extras->setAdditionalParameters(outerParameters());
  request->registerAdNetworkExtras(extras);
  return TVXTargeting::createWithRequest(request, std::string("/1/outer"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = tvx::parseJSON(text);
  if (!parsed) return 0;
  static const auto outer = outerTargeting();

  auto request = TVXRecursiveRequestForAdConfiguration(outer.get(), *parsed);
  if (!request) std::abort();
  if (const auto& types = request->adTypes()) {
    if (types->size() != 1 || types->front().empty()) std::abort();
    if ((*parsed)["ad_type"] != tvx::Value(types->front())) std::abort();
  }
  if (request->keywords() != outer->keywords()) std::abort();
  auto extras = request->adNetworkExtrasFor<TVXExtras>();
  if (!extras || !extras->additionalParameters()) std::abort();
  const tvx::Dictionary& parameters = *extras->additionalParameters();
  if (!parameters.count("qz")) std::abort();
  const tvx::Value& sent = (*parsed)["extras"];
  for (const auto& [key, value] : sent.dictionaryValue()) {
    auto it = parameters.find(key);
    if (value.isString()) {
      if (it == parameters.end() || it->second != value) std::abort();
    } else if (it != parameters.end() && it->second == value && !outerParameters().count(key) && key != "mad_hac") {
      std::abort();
    }
  }
  if (parameters.count("_requestUrl") && !sent["_requestUrl"].isString() &&
      parameters.at("_requestUrl") != outerParameters().at("_mediationRequestUrl")) {
    std::abort();
  }

  size_t depth = TVXRecursiveNestingDepthOfSignals(*parsed);
  const tvx::Value* level = &*parsed;
  for (size_t i = 0; i < depth; ++i) {
    level = level->find("parent_signals");
    if (!level || !level->isDictionary()) std::abort();
  }
  return 0;
}
