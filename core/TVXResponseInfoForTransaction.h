// Builds the response info of a finished render from the server transaction's common
// configuration, the ads that were loaded and the network infos of every ad configuration the
// render pipeline reports. Plain functions; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavrixMobileAds/TVXResponseInfo.h"
#include "core/TVXAdRenderingMetadata.h"
#include "core/TVXServerTransaction.h"
#include "foundation/TVXAdContent.h"

// A renderer's override (the metadata's responseInfoOverride) with the given network infos in
// place of its own; otherwise a response info made from the common configuration and the server
// request's ID. The loaded network info counts only when `ads` is not empty.
TVXResponseInfoRef TVXResponseInfoForTransactionAndMetadata(const TVXServerTransactionRef& transaction,
                                                            const std::vector<std::shared_ptr<TVXAdContent>>& ads,
                                                            const TVXAdRenderingMetadataRef& metadata,
                                                            const TVXAdNetworkResponseInfoRef& loadedAdNetworkResponseInfo,
                                                            std::vector<TVXAdNetworkResponseInfoRef> adNetworkInfoArray);

// What the common configuration gives: "backend_query_id", "response_info_extras",
// "bidding_data" (a JSON object in a string; none when it is anything else), "refresh_interval"
// and "refresh_load_delay_time_interval", each read with its type or left out.
TVXResponseInfoRef TVXResponseInfoWithCommonConfiguration(const tvx::Value& commonConfiguration,
                                                          std::optional<std::string> serverRequestID,
                                                          TVXAdNetworkResponseInfoRef loadedAdNetworkResponseInfo,
                                                          std::vector<TVXAdNetworkResponseInfoRef> adNetworkInfoArray);
