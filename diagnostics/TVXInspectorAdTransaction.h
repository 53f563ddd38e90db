// One ad request as the ad inspector keeps it: the response info, where the request came from,
// the request as sent, the raw response and the load's errors. Immutable once made; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavrixMobileAds/TVXResponseInfo.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/network/URLRequest.h"

inline constexpr char TVXInspectorAdResponseStateLoadFailed[] = "AD_LOAD_FAILED";
inline constexpr char TVXInspectorAdResponseStateLoaded[] = "AD_LOADED";

class TVXInspectorAdTransaction : public tvx::Object {
 public:
  // `adTypes`: the request's "ad_types"; the first string becomes the ad type. The record's time
  // is now (seconds since 1970).
  TVXInspectorAdTransaction(TVXResponseInfoRef responseInfo, std::optional<std::string> requestOrigin,
                            std::optional<tvx::URLRequest> URLRequest, std::optional<tvx::Dictionary> adResponseHeaders,
                            std::optional<tvx::Data> adResponseBody, const tvx::Array& adTypes, tvx::Dictionary extras,
                            std::vector<tvx::ErrorRef> errors);

  const std::string& state() const { return state_; }
  double responseTimeSinceEpoch() const { return responseTimeSinceEpoch_; }
  const TVXResponseInfoRef& responseInfo() const { return responseInfo_; }
  const std::optional<std::string>& requestOrigin() const { return requestOrigin_; }
  const std::optional<tvx::URLRequest>& URLRequest() const { return URLRequest_; }
  const std::optional<tvx::Dictionary>& adResponseHeaders() const { return adResponseHeaders_; }
  const std::optional<tvx::Data>& adResponseBody() const { return adResponseBody_; }
  const tvx::Dictionary& extras() const { return extras_; }
  const std::vector<tvx::ErrorRef>& errors() const { return errors_; }
  const std::optional<std::string>& adType() const { return adType_; }

  // The response headers and body were too long to keep (the inspector stores responses only up
  // to its length budget); they are absent and the state marks the record as over the limit.
  bool responseDropped() const { return responseDropped_; }
  // Drops the headers and body. Only before the record is shared.
  void dropResponse();

  std::string description() const override { return "<TVXInspectorAdTransaction>"; }

 private:
  std::string state_;
  double responseTimeSinceEpoch_ = 0;
  TVXResponseInfoRef responseInfo_;
  std::optional<std::string> requestOrigin_;
  std::optional<tvx::URLRequest> URLRequest_;
  std::optional<tvx::Dictionary> adResponseHeaders_;
  std::optional<tvx::Data> adResponseBody_;
  tvx::Dictionary extras_;
  std::vector<tvx::ErrorRef> errors_;
  std::optional<std::string> adType_;
  bool responseDropped_ = false;
};
using TVXInspectorAdTransactionRef = std::shared_ptr<TVXInspectorAdTransaction>;
