/*
 * Maps a distributor kind to its request string, and answers a query asynchronously with the
 * string for no kind.
 */
#include "signals/TVXMarketplaceKitSignals.h"

#include "platform/foundation/Dispatch.h"

std::string TVXMarketplaceKitSignals::appDistributorString(std::optional<TVXAppDistributorKind> kind,
                                                           const std::string& marketplaceIdentifier) {
  if (!kind) return "none";
  switch (*kind) {
    case TVXAppDistributorKind::AppStore:
      return "appStore";
    case TVXAppDistributorKind::TestFlight:
      return "testFlight";
    case TVXAppDistributorKind::Marketplace:
      // The caller's text is returned as it stands, so the default argument gives an empty string.
      return marketplaceIdentifier;
    case TVXAppDistributorKind::Other:
      return "other";
    case TVXAppDistributorKind::Unrecognised:
      // Leaves the switch for the shared "unknown" below, which also covers a value outside the
      // enumerators.
      break;
  }
  return "unknown";
}

void TVXMarketplaceKitSignals::appDistributorWithCompletionHandler(std::function<void(std::string)> completion) {
  // No distributor service on this platform: the query fails.
  tvx::DispatchQueue::global()->async([completion = std::move(completion)] {
    // An empty completion is allowed and skipped.
    if (completion) completion(appDistributorString(std::nullopt));
  });
}
