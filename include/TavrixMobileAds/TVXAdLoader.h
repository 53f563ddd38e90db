// The multi-format ad loader: made with an ad unit ID, a root view controller, the ad loader ad
// types it loads (TVXAdLoaderAdTypeNative, …CustomNative, …TVPBanner) and loader options, it
// loads one request at a time and hands each ad to the delegate method of its format, then every
// error, then adLoaderDidFinishLoading. The delegate must adopt the delegate protocol of every ad
// type of the loader.
// loadRequest, loadWithAdResponseString, isLoading and setDelegate: any thread. Every delegate
// call arrives on the main thread.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TavrixMobileAds/TVXAdLoaderOptions.h"
#include "TavrixMobileAds/TVXRequest.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class TVXAdLoader;
class TVXAdSource;
class TVXCustomNativeAd;
class TVXNativeAd;
class TVPBannerView;
namespace tvx {
class ViewController;
}  // namespace tvx

// What every ad loader delegate adopts. Main thread.
class TVX_EXPORT TVXAdLoaderDelegate {
 public:
  virtual ~TVXAdLoaderDelegate() = default;
  virtual void adLoaderDidFailToReceiveAdWithError(const std::shared_ptr<TVXAdLoader>& adLoader, const tvx::ErrorRef& error) = 0;
  // Optional: called when respondsToSelector("adLoaderDidFinishLoading:") answers true.
  virtual void adLoaderDidFinishLoading(const std::shared_ptr<TVXAdLoader>& /*adLoader*/) {}
  virtual bool respondsToSelector(std::string_view /*selector*/) const { return false; }
};

// The native ad type's delegate.
class TVX_EXPORT TVXNativeAdLoaderDelegate : public virtual TVXAdLoaderDelegate {
 public:
  virtual void adLoaderDidReceiveNativeAd(const std::shared_ptr<TVXAdLoader>& adLoader,
                                          const std::shared_ptr<TVXNativeAd>& nativeAd) = 0;
};

// The custom native ad type's delegate.
class TVX_EXPORT TVXCustomNativeAdLoaderDelegate : public virtual TVXAdLoaderDelegate {
 public:
  // The custom native format IDs to request (strings or numbers).
  virtual tvx::Array customNativeAdFormatIDsForAdLoader(const std::shared_ptr<TVXAdLoader>& adLoader) = 0;
  virtual void adLoaderDidReceiveCustomNativeAd(const std::shared_ptr<TVXAdLoader>& adLoader,
                                                const std::shared_ptr<TVXCustomNativeAd>& customNativeAd) = 0;
};

// The publisher-console banner ad type's delegate.
class TVX_EXPORT TVPBannerAdLoaderDelegate : public virtual TVXAdLoaderDelegate {
 public:
  // The banner sizes the app accepts, as boxed ad sizes (TVXAdSizeValue).
  virtual tvx::Array validBannerSizesForAdLoader(const std::shared_ptr<TVXAdLoader>& adLoader) = 0;
  virtual void adLoaderDidReceiveTVPBannerView(const std::shared_ptr<TVXAdLoader>& adLoader,
                                               const std::shared_ptr<TVPBannerView>& bannerView) = 0;
};

class TVX_EXPORT TVXAdLoader : public tvx::Object {
 public:
  // Copies the options; keeps the view controller weakly.
  static std::shared_ptr<TVXAdLoader> create(std::string adUnitID, const std::shared_ptr<tvx::ViewController>& rootViewController,
                                             const std::vector<std::string>& adTypes, const TVXAdLoaderOptionsArray& options = {});
  // No ad unit, ad types or options; its ad source has no delegate.
  static std::shared_ptr<TVXAdLoader> createWithRootViewController(const std::shared_ptr<tvx::ViewController>& rootViewController);
  // Invalidates the ad source: a load still running reports to no one.
  ~TVXAdLoader() override;

  // Kept weakly, and only when it adopts the protocol of every ad type (else a console line and
  // the previous delegate stays). Null clears it.
  void setDelegate(const std::shared_ptr<TVXAdLoaderDelegate>& delegate);
  std::shared_ptr<TVXAdLoaderDelegate> delegate() const;

  // Needs a delegate. A load while another runs fails at once (then adLoaderDidFinishLoading). A
  // null request is an empty one; a request without ad types or options gets the loader's.
  void loadRequest(std::shared_ptr<TVXRequest> request = nullptr);
  // Loads the ad of an ad response string (no delegate or environment check).
  void loadWithAdResponseString(const std::string& adResponseString);

  bool isLoading() const;
  const std::optional<std::string>& adUnitID() const { return adUnitID_; }

  // Internal, for the formats that turn loaded ads into public ones.
  std::shared_ptr<tvx::ViewController> rootViewController() const;
  const std::set<std::string>& adTypes() const { return adTypes_; }
  // The delegate's valid banner sizes when it adopts TVPBannerAdLoaderDelegate, else empty.
  tvx::Array validAdSizes();
  const std::shared_ptr<TVXAdSource>& adSource() const { return adSource_; }

  struct Steps;
  TVXAdLoader(std::optional<std::string> adUnitID, const std::shared_ptr<tvx::ViewController>& rootViewController,
              std::set<std::string> adTypes, TVXAdLoaderOptionsArray options);  // create() only

 private:
  friend struct Steps;
  std::shared_ptr<TVXAdSource> adSource_;
  std::atomic_flag requestInProgress_ = ATOMIC_FLAG_INIT;
  std::atomic<bool> loading_{false};
  const std::set<std::string> adTypes_;
  const TVXAdLoaderOptionsArray adOptions_;
  const std::weak_ptr<tvx::ViewController> rootViewController_;
  mutable std::mutex delegateMutex_;
  std::weak_ptr<TVXAdLoaderDelegate> delegate_;
  const std::optional<std::string> adUnitID_;
  std::shared_ptr<void> sourceDelegate_;  // answers the ad source's veto question
};
