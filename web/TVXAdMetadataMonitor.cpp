/*
 * Takes a creative's metadata action, parses its "info" text as a JSON object, stores it in the ad
 * and then announces the change. The action is handled on the main queue, later than the post, so
 * the ad may be gone by then and is looked up again each time.
 */
#include "web/TVXAdMetadataMonitor.h"

#include "foundation/TVXActionNames.h"
#include "foundation/TVXActionParameters.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXReporting.h"
#include "platform/foundation/ThreadChecks.h"

std::shared_ptr<TVXAdMetadataMonitor> TVXAdMetadataMonitor::create(const std::shared_ptr<TVXAdContent>& ad,
                                                                   const tvx::ObjectRef& messageSource) {
  std::shared_ptr<TVXAdMetadataMonitor> monitor(new TVXAdMetadataMonitor(ad, messageSource));
  if (!messageSource) return monitor;
  std::weak_ptr<TVXAdMetadataMonitor> weakSelf = monitor;
  monitor->observers_->addObserverForName(TVXNotificationReceivedActionAdMetadata, messageSource,
                                          tvx::OperationQueue::mainQueue(), [weakSelf](const tvx::Notification& n) {
                                            if (auto self = weakSelf.lock()) self->handleAdMetadata(n);
                                          });
  return monitor;
}

void TVXAdMetadataMonitor::handleAdMetadata(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  const tvx::Value parameters = TVXActionParametersFromNotification(notification);
  const tvx::Value name = TVXObjectForKeyIfIsKindOfClass(parameters, "name", TVXClass::String);
  const tvx::Value info = TVXObjectForKeyIfIsKindOfClass(parameters, "info", TVXClass::String);
  auto ad = ad_.lock();
  // Without the ad, errors are still reported, in the context of the message source.
  TVXEventContextRef context = ad ? ad->context() : TVXEventContextForObject(messageSource_.lock());
  if (info.stringValue().empty()) {
    TVXPostErrorEvent(context, "Ad metadata received without a \"%@\" value.", "info");
    return;
  }
  tvx::ErrorRef error;
  tvx::Value metadata = TVXJSONDeserializeDictionary(info.stringValue(), &error);
  if (!metadata.isDictionary()) {
    TVXPostErrorEvent(context, "Failed to deserialize JSON object from string. Error: %@", error);
    return;
  }
  // Null both when the ad is gone and when its type holds no metadata, as dynamic_cast passes null
  // through. Malformed text has been reported by this point in either case.
  auto* holder = dynamic_cast<TVXAdMetadataHolding*>(ad.get());
  if (!holder) return;
  // Stored before the notification, so an observer that asks the ad already finds the new
  // metadata.
  holder->setAdMetadata(metadata);
  tvx::Dictionary userInfo;
  TVXMutableDictionarySetObjectForKey(userInfo, "name", name);
  TVXMutableDictionarySetObjectForKey(userInfo, "info", metadata);
  TVXPostNotification(TVXMainThreadNotificationAdMetadataDidChange, ad, tvx::Value(std::move(userInfo)));
}
