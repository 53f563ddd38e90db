// What an app implements to follow a full-screen ad: its content delegate, metadata delegate and
// app-event delegate, and what every full-screen ad offers them; and the surface that the public
// full-screen formats share. Delegates are called on the main thread; every method receives the ad
// object that the app holds.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TavrixMobileAds/TVXExport.h"
#include "TavrixMobileAds/TVXResponseInfo.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/ViewController.h"

// Every method is optional: the ad calls (and logs) only those for which respondsToSelector
// answers true, with their selectors ("adDidRecordImpression:", "adDidRecordClick:",
// "ad:didFailToPresentFullScreenContentWithError:", "adWillPresentFullScreenContent:",
// "adWillDismissFullScreenContent:", "adDidDismissFullScreenContent:").
class TVX_EXPORT TVXFullScreenContentDelegate {
 public:
  virtual ~TVXFullScreenContentDelegate() = default;
  virtual void adDidRecordImpression(const tvx::ObjectRef& /*ad*/) {}
  virtual void adDidRecordClick(const tvx::ObjectRef& /*ad*/) {}
  virtual void adDidFailToPresentFullScreenContentWithError(const tvx::ObjectRef& /*ad*/, const tvx::ErrorRef& /*error*/) {}
  virtual void adWillPresentFullScreenContent(const tvx::ObjectRef& /*ad*/) {}
  virtual void adWillDismissFullScreenContent(const tvx::ObjectRef& /*ad*/) {}
  virtual void adDidDismissFullScreenContent(const tvx::ObjectRef& /*ad*/) {}
  // Unsupported: never called. A delegate that still implements it answers true to
  // respondsToSelector("adDidPresentFullScreenContent:") and gets a console line instead.
  virtual void adDidPresentFullScreenContent(const tvx::ObjectRef& /*ad*/) {}
  virtual bool respondsToSelector(std::string_view /*selector*/) const { return false; }
};

class TVX_EXPORT TVXFullScreenPresentingAd {
 public:
  virtual ~TVXFullScreenPresentingAd() = default;
  virtual std::shared_ptr<TVXFullScreenContentDelegate> fullScreenContentDelegate() const = 0;
  // Held weakly.
  virtual void setFullScreenContentDelegate(const std::shared_ptr<TVXFullScreenContentDelegate>& delegate) = 0;
};

class TVX_EXPORT TVXAdMetadataDelegate {
 public:
  virtual ~TVXAdMetadataDelegate() = default;
  virtual void adMetadataDidChange(const tvx::ObjectRef& ad) = 0;
};

class TVX_EXPORT TVXAdMetadataProvider {
 public:
  virtual ~TVXAdMetadataProvider() = default;
  // The latest metadata of the ad (null before any).
  virtual tvx::Value adMetadata() const = 0;
  virtual std::shared_ptr<TVXAdMetadataDelegate> adMetadataDelegate() const = 0;
  // Held weakly.
  virtual void setAdMetadataDelegate(const std::shared_ptr<TVXAdMetadataDelegate>& delegate) = 0;
};

class TVX_EXPORT TVXFullScreenAppEventDelegate {
 public:
  virtual ~TVXFullScreenAppEventDelegate() = default;
  // The event's name and info, each nil when the creative sent no string.
  virtual void fullScreenAdDidReceiveAppEventWithInfo(const tvx::ObjectRef& /*ad*/, const std::optional<std::string>& /*name*/,
                                                      const std::optional<std::string>& /*info*/) {}
};

class TVXAdValue;
class TVXFullScreenAd;

namespace tvx {

class FullScreenForwarder;

// What the public full-screen formats share: each wraps one loaded full-screen ad, forwards its
// presentation to it and passes its delegate calls on to the app's delegates with itself as the ad.
// Checks and presentation: main thread only; the accessors: any thread.
class TVX_EXPORT FullScreenFormat : public Object, public TVXFullScreenPresentingAd {
 public:
  using PaidEventHandler = std::function<void(const std::shared_ptr<TVXAdValue>& value)>;

  ~FullScreenFormat() override;

  std::optional<std::string> adUnitID() const;
  TVXResponseInfoRef responseInfo() const;
  // False with the reason (when `error` is given) when the ad may not be shown now.
  bool canPresentFromRootViewController(const ViewControllerRef& rootViewController, ErrorRef* error);
  PaidEventHandler paidEventHandler() const;
  void setPaidEventHandler(PaidEventHandler handler);

  // TVXFullScreenPresentingAd: the app's delegate, held weakly.
  std::shared_ptr<TVXFullScreenContentDelegate> fullScreenContentDelegate() const override;
  void setFullScreenContentDelegate(const std::shared_ptr<TVXFullScreenContentDelegate>& delegate) override;

  // Internal: the wrapped ad.
  const std::shared_ptr<TVXFullScreenAd>& fullScreenAd() const { return fullScreenAd_; }

 protected:
  FullScreenFormat(const char* className, std::shared_ptr<TVXFullScreenAd> fullScreenAd);
  // Installs the forwarder as the full-screen ad's delegates (REQUIRES: held by a shared_ptr).
  void attachForwarder(bool metadataDelegate);
  // Logs "-[<class> <selector>]" as a use of the public API.
  void logUsage(std::string_view selector) const;
  void presentWithRewardHandler(const ViewControllerRef& rootViewController, std::function<void()> handler);

  const char* const className_;
  const std::shared_ptr<TVXFullScreenAd> fullScreenAd_;
  std::shared_ptr<FullScreenForwarder> forwarder_;
};

}  // namespace tvx
