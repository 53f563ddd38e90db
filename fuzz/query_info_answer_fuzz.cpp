// The SDK core script's query-info answer: a query info comes out exactly when "params" is a
// string, holding that string; its request ID is the signals' "request_id" string or empty; its
// query dictionary is there exactly when "signal_dictionary" is a dictionary, and equals it.
// The input's "sources" stand for the collected signals.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/TVXQueryInfoGeneration.h"
#include "fuzz/FuzzSandbox.h"
#include "platform/foundation/Value.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto answer = tvx::parseJSON(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!answer) return 0;
  const tvx::Value& signals = (*answer)["sources"];
  TVXQueryInfoRef queryInfo = TVXQueryInfoFromScriptAnswer(*answer, signals);
  const tvx::Value& params = (*answer)["params"];
  if (static_cast<bool>(queryInfo) != params.isString()) std::abort();
  if (!queryInfo) return 0;
  if (queryInfo->query() != params.stringValue()) std::abort();
  const tvx::Value& requestID = signals["request_id"];
  if (queryInfo->requestIdentifier() != (requestID.isString() ? requestID.stringValue() : "")) std::abort();
  const tvx::Value& queryDictionary = (*answer)["signal_dictionary"];
  if (queryInfo->queryDictionary().has_value() != queryDictionary.isDictionary()) std::abort();
  if (queryInfo->queryDictionary() && tvx::Value(*queryInfo->queryDictionary()) != queryDictionary) std::abort();
  if (queryInfo->hasVisitedRenderID("") || queryInfo->visitedRenderIDCount() != 0) std::abort();
  return 0;
}
