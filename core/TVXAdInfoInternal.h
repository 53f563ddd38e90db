// Ad strings: the JSON object that a bidding channel hands back for a win on query info the SDK
// generated. It names the query info's request ID and may carry a render token (the base64 of
// "<render ID>:<maximum render count>"). Resolving an ad string takes its query info out of the
// query-info collection under the collection's render rules, so a load sends exactly the
// signals of that generation, at most as often as the rules allow.
// Any thread but the query-info collection's lock queue (resolution waits on it).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TavrixMobileAds/TVXQueryInfo.h"
#include "core/TVXServerRequest.h"
#include "platform/foundation/Value.h"

inline constexpr const char* TVXParameterRenderID = "render_id";

// The ad string's JSON dictionary, or null (with an error event) when it is not one.
tvx::Value TVXAdDictionaryFromAdString(std::string_view adString);
// The stored query info the ad string names, or null (with a console line and a general event).
// A query info it returns counts as used under the collection's render rules.
TVXQueryInfoRef TVXRetrieveQueryInfoFromAdString(std::string_view adString);

namespace tvx {

// The largest maximum render count a token can give.
inline constexpr uint64_t kAdStringMaxRenderCount = std::numeric_limits<int64_t>::max();

// What a render token says. A token that is not base64 of UTF-8 text with exactly one colon
// is invalid and gives no render ID.
struct AdStringRenderToken {
  bool valid = false;
  std::optional<std::string> renderID;
  uint64_t maxRenderCount = 0;
};
AdStringRenderToken parseAdStringRenderToken(std::string_view token);

// The decimal count that `text` begins with (after white space and a sign): 0 when there is
// none or it is negative, kAdStringMaxRenderCount when it is larger.
uint64_t adStringRenderCount(std::string_view text);

}  // namespace tvx

class TVXAdInfoInternal : public tvx::Object, public TVXAdInfoQuerySource {
 public:
  // Null when the ad string does not resolve. Logs the public-API use.
  static std::shared_ptr<TVXAdInfoInternal> createWithAdString(std::string_view adString);

  const TVXQueryInfoRef& queryInfo() const { return queryInfo_; }
  // The signals collected at generation (the query info's source dictionary).
  std::optional<tvx::Dictionary> queryDictionary() const override { return queryDictionary_; }
  std::optional<tvx::Dictionary> sourceQueryDictionary() const override { return queryInfo_->sourceQueryDictionary(); }
  const std::string& adString() const { return adString_; }

  std::string description() const override { return "<TVXAdInfoInternal " + (queryInfo_ ? queryInfo_->requestIdentifier() : "") + ">"; }

  TVXAdInfoInternal(TVXQueryInfoRef queryInfo, std::string adString);  // createWithAdString() only

 private:
  TVXQueryInfoRef queryInfo_;
  tvx::Dictionary queryDictionary_;
  std::string adString_;
};
