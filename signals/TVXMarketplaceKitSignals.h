// Which distributor installed the running app, as a short string. The platform layer has no
// distributor service yet, so the query fails and answers "none" (as a failed query does).
// Any thread; the completion runs once on the default global queue.
#pragma once

#include <functional>
#include <optional>
#include <string>

// The distributor kinds the system reports.
enum class TVXAppDistributorKind { AppStore, TestFlight, Marketplace, Other, Unrecognised };

class TVXMarketplaceKitSignals {
 public:
  static void appDistributorWithCompletionHandler(std::function<void(std::string)> completion);
  // "appStore", "testFlight", the marketplace's identifier, "other" or "unknown"; "none" when
  // the query failed (no kind).
  static std::string appDistributorString(std::optional<TVXAppDistributorKind> kind,
                                          const std::string& marketplaceIdentifier = "");
};
