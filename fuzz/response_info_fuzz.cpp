// The response info read from a server answer's common configuration: each field is taken only
// when it has its type ("bidding_data" only when its text is a JSON object), anything else is
// left out, and the description and dictionary representation always show what was read.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/TVXResponseInfoForTransaction.h"
#include "platform/foundation/Value.h"

// Reads one JSON text as a common configuration, builds a response info from it, then works out
// from the same JSON what each getter should return and aborts on a difference. The later checks
// use the finished object only: its text, its dictionary form and its copy have to agree with the
// getters.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto common = tvx::parseJSON(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!common) return 0;
  auto network = std::make_shared<TVXAdNetworkResponseInfo>("name", std::nullopt, std::nullopt, std::nullopt,
                                                            (*common)["response_info_extras"].dictionaryValue());
  // The same network stands as the loaded one and twice in the list; the 2 in the entry and line
  // item checks below comes from that list.
  auto info = TVXResponseInfoWithCommonConfiguration(*common, std::string("req"), network, {network, network});

  const tvx::Value& id = (*common)["backend_query_id"];
  if (info->responseIdentifier().has_value() != id.isString()) std::abort();
  if (id.isString() && *info->responseIdentifier() != id.stringValue()) std::abort();

  const tvx::Value& extras = (*common)["response_info_extras"];
  // Extras are never absent: a non-dictionary such as 5 must come out as an empty dictionary,
  // unlike the optional fields around it.
  if (!(tvx::Value(info->extrasDictionary()) == (extras.isDictionary() ? extras : tvx::Value(tvx::Dictionary())))) std::abort();

  const tvx::Value& bidding = (*common)["bidding_data"];
  // The JSON has to sit inside a string. A directly nested object gives no bidding data, and
  // neither does the text "[1]", which parses but is no dictionary.
  std::optional<tvx::Value> parsed = bidding.isString() ? tvx::parseJSON(bidding.stringValue()) : std::nullopt;
  const bool object = parsed && parsed->isDictionary();
  if (info->biddingData().has_value() != object) std::abort();
  if (object && !(tvx::Value(*info->biddingData()) == *parsed)) std::abort();

  // Both intervals follow one rule: 30 is read as 30.0, while the string "30" leaves the field
  // empty.
  for (auto [key, read] : {std::pair{"refresh_interval", info->refreshInterval()},
                           std::pair{"refresh_load_delay_time_interval", info->refreshLoadDelayInterval()}}) {
    const tvx::Value& number = (*common)[key];
    if (read.has_value() != number.isNumber()) std::abort();
    if (read && *read != number.doubleValue()) std::abort();
  }

  const std::string text = info->description();
  if (text.rfind("  ** Response Info **\n    Response ID: ", 0) != 0) std::abort();
  if (text.find("    Entry (2)\n") == std::string::npos) std::abort();
  tvx::Dictionary representation = info->dictionaryRepresentation();
  if (!(representation["Extras Dictionary"] == tvx::Value(info->extrasDictionary()))) std::abort();
  if (representation["Mediation line items"].size() != 2) std::abort();
  if (info->copy()->description() != text) std::abort();
  return 0;
}
