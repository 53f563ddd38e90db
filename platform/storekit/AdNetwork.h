// The store's ad-network attribution, as a stand-in: ad impressions are started and ended,
// recorded with their fields, and answered as a test decides (by default with success).
// Main thread only; completions run on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"

namespace tvx {

class AdImpression : public Object {
 public:
  static std::shared_ptr<AdImpression> create() { return std::shared_ptr<AdImpression>(new AdImpression()); }

  std::optional<int64_t> sourceAppStoreItemIdentifier;
  int64_t advertisedAppStoreItemIdentifier = 0;
  std::optional<int64_t> adCampaignIdentifier;
  std::optional<int64_t> sourceIdentifier;
  std::optional<int64_t> timestamp;
  std::string adNetworkIdentifier;
  std::string adImpressionIdentifier;
  std::string signature;
  std::string version;
  std::string adType;
  std::string adDescription;
  std::string adPurchaserName;

 private:
  AdImpression() = default;
};

class AdNetwork {
 public:
  using Completion = std::function<void(const ErrorRef& error)>;
  static void startImpression(const std::shared_ptr<AdImpression>& impression, Completion completion);
  static void endImpression(const std::shared_ptr<AdImpression>& impression, Completion completion);

  // ---- Test hooks ----------------------------------------------------------------------------

  // The next start (or end) fails with the error.
  static void failNextStartForTesting(ErrorRef error);
  static void failNextEndForTesting(ErrorRef error);
  // Impressions started (or ended) since the last reset, in order, failed calls included.
  static std::vector<std::shared_ptr<AdImpression>> startedForTesting();
  static std::vector<std::shared_ptr<AdImpression>> endedForTesting();
};

}  // namespace tvx
