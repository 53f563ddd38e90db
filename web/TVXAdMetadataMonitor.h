// Hands the metadata a creative sends ("adMetadata" actions: a "name" and the JSON object text
// "info") to its full-screen ad (a TVXAdMetadataHolding) and announces the change from the ad. Any thread; the actions are
// handled on the main queue.
#pragma once

#include <memory>

#include "foundation/TVXAdContent.h"
#include "foundation/TVXObserverCollection.h"
#include "web/TVXAdMetadataHolding.h"

// Object: the ad; user info {"name": when the creative gave one, "info": the metadata}.
inline constexpr char TVXMainThreadNotificationAdMetadataDidChange[] = "com.tavrix.mt.ad.metadata.change.did";

class TVXAdMetadataMonitor : public tvx::Object {
 public:
  // Observes the actions sent from `messageSource` (a null one: none); the ad is held weakly, and
  // one that holds no metadata is treated as gone.
  static std::shared_ptr<TVXAdMetadataMonitor> create(const std::shared_ptr<TVXAdContent>& ad,
                                                      const tvx::ObjectRef& messageSource);

  // Main thread. Without a non-empty "info", or with text that is no JSON object, posts an error
  // event and changes nothing.
  void handleAdMetadata(const tvx::Notification& notification);

 private:
  TVXAdMetadataMonitor(const std::shared_ptr<TVXAdContent>& ad, const tvx::ObjectRef& messageSource)
      : ad_(ad), messageSource_(messageSource) {}

  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXAdContent> ad_;
  std::weak_ptr<tvx::Object> messageSource_;
};
