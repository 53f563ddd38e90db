// Query info: the bidding form of an ad request. The SDK collects the request's signals, has its
// script turn them into an opaque query string for the app to forward to a bidding channel, and
// keeps the record under its request ID until the winning ad comes back as an ad string.
// The create functions may be called on any thread; their completion runs once, on the main
// queue. The readers may be called from any thread.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "TavrixMobileAds/TVXRequest.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class TVXEventContext;

// Requester types: the bidding channel that asks, given as a signal request's signal type or
// under "query_info_type" in the request's TVXExtras additional parameters.
TVX_EXPORT extern const char* const TVXSCARRequestTypeMorvik;              // "requester_type_0"
TVX_EXPORT extern const char* const TVXSCARRequestTypeInboundMediation;    // "requester_type_1"
TVX_EXPORT extern const char* const TVXSCARRequestTypePerch;               // "requester_type_2"
TVX_EXPORT extern const char* const TVXSCARRequestTypeMarlo;               // "requester_type_3"
TVX_EXPORT extern const char* const TVXSCARRequestTypeTessel;              // "requester_type_4"
TVX_EXPORT extern const char* const TVXSCARRequestTypeUnity;               // "requester_type_5"
TVX_EXPORT extern const char* const TVXSCARRequestTypePAW;                 // "requester_type_6"
TVX_EXPORT extern const char* const TVXSCARRequestTypeBrisk;               // "requester_type_7"
TVX_EXPORT extern const char* const TVXSCARRequestTypeTVP_S2S;             // "requester_type_8"
TVX_EXPORT extern const char* const TVXSCARRequestTypeUnspecified;         // "unspecified"
TVX_EXPORT extern const char* const TVXSCARRequestTypeExtraKey;            // "query_info_type"

class TVX_EXPORT TVXQueryInfo : public tvx::Object {
 public:
  using Completion = std::function<void(const std::shared_ptr<TVXQueryInfo>& queryInfo, const tvx::ErrorRef& error)>;

  // Generates query info for the request (an empty request when null; the app's object is not
  // changed) and the format (banner 0, interstitial 1, rewarded 2, native 3, rewarded interstitial 4,
  // app open 6). Errors: request code 4 on an unsupported OS, 0 for an unknown format, else the
  // script's error in public form (11 when it has none, also for an answer without a query
  // string).
  static void createQueryInfoWithRequest(const std::shared_ptr<TVXRequest>& request, int64_t adFormat, Completion completion);
  static void createQueryInfoWithRequest(const std::shared_ptr<TVXRequest>& request, int64_t adFormat,
                                         std::optional<std::string> adUnitID, Completion completion);

  // The record of one generation: the request ID is the source dictionary's "request_id".
  TVXQueryInfo(std::string query, tvx::Dictionary sourceQueryDictionary, std::optional<tvx::Dictionary> queryDictionary);
  ~TVXQueryInfo() override;

  const std::string& query() const { return query_; }
  const tvx::Dictionary& sourceQueryDictionary() const { return sourceQueryDictionary_; }
  const std::string& requestIdentifier() const { return requestIdentifier_; }
  const std::optional<tvx::Dictionary>& queryDictionary() const { return queryDictionary_; }
  const std::shared_ptr<TVXEventContext>& context() const { return context_; }

  // Older than query_info_ttl seconds (strictly), on the boot clock.
  bool isExpired() const;
  // Render IDs under which an ad string of this query info was looked up; never for "".
  bool hasVisitedRenderID(const std::string& renderID) const;
  void setVisitedRenderID(const std::string& renderID);
  size_t visitedRenderIDCount() const;

  std::string description() const override { return "<TVXQueryInfo " + requestIdentifier_ + ">"; }

 private:
  static void createQueryInfoHelper(const std::shared_ptr<TVXRequest>& request, int64_t adFormat, std::optional<std::string> adUnitID,
                                    Completion completion);

  std::optional<tvx::Dictionary> queryDictionary_;
  double creationTimeSinceBoot_;
  std::shared_ptr<TVXEventContext> context_;
  mutable std::mutex visitedLock_;
  std::set<std::string> visitedRenderIDs_;
  std::string query_;
  tvx::Dictionary sourceQueryDictionary_;
  std::string requestIdentifier_;
};
using TVXQueryInfoRef = std::shared_ptr<TVXQueryInfo>;
