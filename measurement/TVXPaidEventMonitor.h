// Posts the ad's estimated-revenue notification ("com.tavrix.ad.revenue.did" with {"ad_value":
// the value}) once, at the first moment at which the configured paid event has been posted for
// the ad and the ad has been attached to its format, in either order. Events may arrive on any
// thread; the single post is guarded atomically.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "foundation/TVXObserverCollection.h"

// Builds the paid event's value object from the configuration's "ad_event_value" dictionary
// (the formats' ad value); nil when it holds no valid value, after the builder's own error event.
using TVXAdValueBuilder = std::function<tvx::ObjectRef(const tvx::Value& dictionary)>;

class TVXPaidEventMonitor : public tvx::Object {
 public:
  // Adds a monitor with the ad as message source when the configuration describes a paid event.
  template <class Ad>
  static void addMonitorToAd(const std::shared_ptr<Ad>& ad, const tvx::Value& adConfiguration,
                             const TVXAdValueBuilder& valueBuilder) {
    if (ad) ad->addMonitor(create(adConfiguration, ad, valueBuilder));
  }
  // Nil without an "ad_event_value" dictionary (silently), without a value, or without an
  // "event_name" string (with an error event).
  static std::shared_ptr<TVXPaidEventMonitor> create(const tvx::Value& adConfiguration, const tvx::ObjectRef& messageSource,
                                                     const TVXAdValueBuilder& valueBuilder);

  void postPaidEventIfReady();

  TVXPaidEventMonitor(tvx::ObjectRef estimatedValue, const tvx::ObjectRef& messageSource)
      : estimatedValue_(std::move(estimatedValue)), messageSource_(messageSource) {}

 private:
  std::shared_ptr<TVXObserverCollection> observers_;
  tvx::ObjectRef estimatedValue_;
  std::weak_ptr<tvx::Object> messageSource_;
  std::atomic<bool> paidEventObserved_{false};
  std::atomic<bool> attachedToFormat_{false};
  std::atomic_flag paidEventPosted_;
};
