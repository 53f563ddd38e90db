/*
 * Turns the loosely typed common configuration of a server response into a typed response info.
 * The function that takes a transaction first looks for a renderer's override. Without one it
 * pulls the common value and the request ID out of the transaction and passes them to the function
 * that reads the keys and constructs the object. Nothing is kept between calls.
 */
#include "core/TVXResponseInfoForTransaction.h"

#include "foundation/TVXCollections.h"
#include "foundation/TVXJSON.h"

namespace {

// An absent key and a value of another type both give nullopt, so a real 0 stays distinct from
// "not given". The number 30 gives 30.0, the string "30" gives nullopt.
std::optional<double> numberForKey(const tvx::Value& dictionary, std::string_view key) {
  tvx::Value value = TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::Number);
  if (value.isNull()) return std::nullopt;
  return value.doubleValue();
}

}  // namespace

TVXResponseInfoRef TVXResponseInfoWithCommonConfiguration(const tvx::Value& common, std::optional<std::string> serverRequestID,
                                                          TVXAdNetworkResponseInfoRef loadedAdNetworkResponseInfo,
                                                          std::vector<TVXAdNetworkResponseInfoRef> adNetworkInfoArray) {
  std::optional<std::string> responseIdentifier;
  if (tvx::Value id = TVXObjectForKeyIfIsKindOfClass(common, "backend_query_id", TVXClass::String)) {
    responseIdentifier = id.stringValue();
  }
  std::optional<tvx::Dictionary> extras;
  if (tvx::Value value = TVXObjectForKeyIfIsKindOfClass(common, "response_info_extras", TVXClass::Dictionary)) {
    extras = value.dictionaryValue();
  }
  std::optional<tvx::Dictionary> biddingData;
  if (tvx::Value text = TVXObjectForKeyIfIsKindOfClass(common, "bidding_data", TVXClass::String)) {
    // The dictionary check covers text that fails to parse as well as JSON with another top level,
    // such as "[1]".
    tvx::Value parsed = TVXJSONDeserializeDictionary(text.stringValue());
    if (parsed.isDictionary()) biddingData = parsed.dictionaryValue();
  }
  // The two intervals are neighbouring arguments of the same type, so swapping them would still
  // compile.
  return std::make_shared<TVXResponseInfo>(std::move(responseIdentifier), std::move(serverRequestID),
                                           numberForKey(common, "refresh_interval"),
                                           numberForKey(common, "refresh_load_delay_time_interval"),
                                           std::move(adNetworkInfoArray), std::move(loadedAdNetworkResponseInfo),
                                           std::move(extras), std::move(biddingData));
}

TVXResponseInfoRef TVXResponseInfoForTransactionAndMetadata(const TVXServerTransactionRef& transaction,
                                                            const std::vector<std::shared_ptr<TVXAdContent>>& ads,
                                                            const TVXAdRenderingMetadataRef& metadata,
                                                            const TVXAdNetworkResponseInfoRef& loadedAdNetworkResponseInfo,
                                                            std::vector<TVXAdNetworkResponseInfoRef> adNetworkInfoArray) {
  // Checked before anything else: with an override, the transaction, the ads and the loaded
  // network info have no influence on the result.
  if (metadata && metadata->responseInfoOverride()) {
    return metadata->responseInfoOverride()->copyWithUpdatedAdNetworkInfoArray(std::move(adNetworkInfoArray));
  }
  // Stays a null value when there is no transaction or no server response yet; the request ID is
  // looked up separately, so it survives a missing response.
  tvx::Value common;
  std::optional<std::string> serverRequestID;
  if (transaction) {
    if (transaction->serverResponse()) common = tvx::Value(transaction->serverResponse()->common());
    if (transaction->serverRequest()) serverRequestID = transaction->serverRequest()->requestID();
  }
  return TVXResponseInfoWithCommonConfiguration(common, std::move(serverRequestID), ads.empty() ? nullptr : loadedAdNetworkResponseInfo,
                                                std::move(adNetworkInfoArray));
}
