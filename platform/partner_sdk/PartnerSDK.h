// The partner ad network's SDK as the partner adapter uses it: its version, the banner view, the
// interstitial and native ad units, native ads with their images and data, and their delegates.
// A stand-in that serves no traffic: what a load answers comes from the scripted answers of
// Control (by default an ad, on the main queue), one answer per load.
// Loads, show and registerView are called on the main thread (the views and controllers they
// touch live there); delegate calls and completions arrive on the queue Control names (the main
// queue by default), never inside the call that started them. Delegates are held weakly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TavrixMobileAds/TVXExport.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"

namespace tvx::znt {

inline constexpr char kErrorDomain[] = "com.partner.sdk";
inline constexpr char kDefaultVersion[] = "4.2.1";

// Image asset types of images(of:) (1 is the icon) and data asset types of dataObjects(of:).
enum ImageAssetType : long { ImageAssetTypeIcon = 1, ImageAssetTypeMain = 3 };
enum DataAssetType : long { DataAssetTypeSponsored = 1, DataAssetTypeRating = 3, DataAssetTypePrice = 7 };

// The SDK's process-wide object (ZNT.shared).
class TVX_EXPORT SDK {
 public:
  static SDK& shared();
  // Three numbers joined by dots, or whatever Control set. Any thread.
  std::string version() const;
};

// Native load options of the app's own, passed through to the native ad unit untouched.
class TVX_EXPORT NativeParameters : public Object {
 public:
  static std::shared_ptr<NativeParameters> create(Dictionary values = {});
  const Dictionary& values() const { return values_; }

 protected:
  explicit NativeParameters(Dictionary values) : values_(std::move(values)) {}

 private:
  const Dictionary values_;
};

class TVX_EXPORT NativeImage : public Object {
 public:
  static std::shared_ptr<NativeImage> create(std::optional<std::string> url);
  const std::optional<std::string>& url() const { return url_; }

 protected:
  explicit NativeImage(std::optional<std::string> url) : url_(std::move(url)) {}

 private:
  const std::optional<std::string> url_;
};

class TVX_EXPORT NativeData : public Object {
 public:
  static std::shared_ptr<NativeData> create(std::optional<std::string> value);
  const std::optional<std::string>& value() const { return value_; }

 protected:
  explicit NativeData(std::optional<std::string> value) : value_(std::move(value)) {}

 private:
  const std::optional<std::string> value_;
};

// What a scripted native ad holds.
struct NativeAdFields {
  std::optional<std::string> title = "Partner native ad";
  std::optional<std::string> text = "A native ad of the partner network.";
  std::optional<std::string> callToAction = "Install";
  std::optional<std::string> sponsoredBy = "Partner";
  // (image asset type, URL text); images() lists them all, images(of:) those of one type.
  std::vector<std::pair<long, std::optional<std::string>>> images;
  // (data asset type, value)
  std::vector<std::pair<long, std::optional<std::string>>> data;
};

// What one load answers.
struct LoadAnswer {
  enum class Kind {
    Ad,          // the receive callback (native: the completion with an ad)
    Error,       // the failure callback with `error` (native: the completion with only `error`)
    Nothing,     // banner, interstitial: no callback at all; native: a completion with neither
    AdThenError, // two answers: the ad, then the failure with `error`
  };
  Kind kind = Kind::Ad;
  ErrorRef error;          // a failure's error; a default one of kErrorDomain when null
  NativeAdFields native;   // the ad of a native load
  std::string bannerText = "Partner banner";  // the banner's content
};

enum class AdKind { Banner, Interstitial, Native };
class InterstitialAdUnit;
enum class CallbackQueue { Main, Background };

// How the stand-in answers. Process-wide, any thread; a test reset restores the defaults.
class TVX_EXPORT Control {
 public:
  // The version text SDK::shared().version() answers (kDefaultVersion by default).
  static void setVersion(std::string version);
  // The queue of every later delegate call and completion (the main queue by default).
  static void setCallbackQueue(CallbackQueue queue);
  static CallbackQueue callbackQueue();
  // The next load of `kind` answers `answer` (after the ones queued before it); loads that find
  // no queued answer take the standing one.
  static void enqueueAnswer(AdKind kind, LoadAnswer answer);
  // The standing answer of `kind` (an ad by default).
  static void setStandingAnswer(AdKind kind, LoadAnswer answer);
  // Loads of `kind` started since the last reset.
  static int loadCount(AdKind kind);
  // The interstitial on screen (shown and not yet closed), for the user's tap or close; or null.
  static std::shared_ptr<InterstitialAdUnit> shownInterstitialAdUnit();
  static void reset();

  // The answer of the load that starts now (internal to the stand-in's classes).
  static LoadAnswer takeAnswer(AdKind kind);
  // Runs `block` on the callback queue, never in place.
  static void deliver(std::function<void()> block);
};

class AdView;
class TVX_EXPORT AdViewDelegate {
 public:
  virtual ~AdViewDelegate() = default;
  // The controller a modal screen of the banner is presented from.
  virtual std::shared_ptr<ViewController> adViewPresentationController() = 0;
  virtual void adViewDidReceiveAdWithAdSize(const std::shared_ptr<AdView>& /*adView*/, Size /*adSize*/) {}
  virtual void adViewDidFailToReceiveAdWith(const std::shared_ptr<AdView>& /*adView*/, ErrorRef /*error*/) {}
  virtual void adViewWillPresentModal(const std::shared_ptr<AdView>& /*adView*/) {}
  virtual void adViewDidDismissModal(const std::shared_ptr<AdView>& /*adView*/) {}
};

// The banner view. Main thread only.
class TVX_EXPORT AdView : public View {
 public:
  static std::shared_ptr<AdView> create(const Rect& frame);

  const std::optional<std::string>& placementID() const { return placementID_; }
  void setPlacementID(std::optional<std::string> value) { placementID_ = std::move(value); }
  const std::optional<std::string>& endpointID() const { return endpointID_; }
  void setEndpointID(std::optional<std::string> value) { endpointID_ = std::move(value); }
  std::shared_ptr<AdViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<AdViewDelegate> delegate) { delegate_ = std::move(delegate); }

  void loadAd();
  // The user taps the loaded ad: its landing screen opens modally from the delegate's
  // presentation controller (will-present). Does nothing before an ad or while it is open.
  void tapAd();
  // The user closes the landing screen (did-dismiss).
  void closeModal();

 protected:
  explicit AdView(const Rect& frame) : View(frame) {}

 private:
  std::optional<std::string> placementID_;
  std::optional<std::string> endpointID_;
  std::weak_ptr<AdViewDelegate> delegate_;
  bool loaded_ = false;
  std::shared_ptr<ViewController> modal_;
};

class InterstitialAdUnit;
class TVX_EXPORT InterstitialAdUnitDelegate {
 public:
  virtual ~InterstitialAdUnitDelegate() = default;
  virtual void interstitialDidReceiveAd(const std::shared_ptr<InterstitialAdUnit>& /*unit*/) {}
  virtual void interstitialDidFailToReceiveAdWithError(const std::shared_ptr<InterstitialAdUnit>& /*unit*/,
                                                       ErrorRef /*error*/) {}
  virtual void interstitialWillPresentAd(const std::shared_ptr<InterstitialAdUnit>& /*unit*/) {}
  virtual void interstitialDidDismissAd(const std::shared_ptr<InterstitialAdUnit>& /*unit*/) {}
  virtual void interstitialDidClickAd(const std::shared_ptr<InterstitialAdUnit>& /*unit*/) {}
};

// The interstitial ad unit. Main thread only.
class TVX_EXPORT InterstitialAdUnit : public Object {
 public:
  static std::shared_ptr<InterstitialAdUnit> create();

  const std::optional<std::string>& placementID() const { return placementID_; }
  void setPlacementID(std::optional<std::string> value) { placementID_ = std::move(value); }
  const std::optional<std::string>& endpointID() const { return endpointID_; }
  void setEndpointID(std::optional<std::string> value) { endpointID_ = std::move(value); }
  std::shared_ptr<InterstitialAdUnitDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<InterstitialAdUnitDelegate> delegate) { delegate_ = std::move(delegate); }

  void loadAd();
  // True from the receive callback until the ad is shown.
  bool isReady() const { return ready_; }
  // Presents the ad modally from `viewController` (will-present). Does nothing unless ready.
  void showFrom(const std::shared_ptr<ViewController>& viewController);
  // The user taps the shown ad (click), or closes it (did-dismiss).
  void tapAd();
  void close();

 protected:
  InterstitialAdUnit() = default;

 private:
  std::optional<std::string> placementID_;
  std::optional<std::string> endpointID_;
  std::weak_ptr<InterstitialAdUnitDelegate> delegate_;
  bool ready_ = false;
  std::shared_ptr<ViewController> shown_;
};

class NativeAd;
class TVX_EXPORT NativeAdDelegate {
 public:
  virtual ~NativeAdDelegate() = default;
  virtual void adDidExpireWithAd(const std::shared_ptr<NativeAd>& /*ad*/) {}
  virtual void adWasClickedWithAd(const std::shared_ptr<NativeAd>& /*ad*/) {}
  virtual void adDidLogImpressionWithAd(const std::shared_ptr<NativeAd>& /*ad*/) {}
};

// A loaded native ad. Its fields are read from any thread; registerView and the user actions
// on the main thread.
class TVX_EXPORT NativeAd : public Object {
 public:
  static std::shared_ptr<NativeAd> create(NativeAdFields fields);

  const std::optional<std::string>& title() const { return fields_.title; }
  const std::optional<std::string>& text() const { return fields_.text; }
  const std::optional<std::string>& callToAction() const { return fields_.callToAction; }
  const std::optional<std::string>& sponsoredBy() const { return fields_.sponsoredBy; }
  std::vector<std::shared_ptr<NativeImage>> images() const;
  std::vector<std::shared_ptr<NativeImage>> imagesOf(long imageAssetType) const;
  std::vector<std::shared_ptr<NativeData>> dataObjectsOf(long dataAssetType) const;
  std::shared_ptr<NativeAdDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<NativeAdDelegate> delegate) { delegate_ = std::move(delegate); }

  // Tracks `view`: the impression is logged once, at the first registration, and a tap on the
  // view that lands in one of `clickableViews` is a click. Answers whether the view is now tracked.
  bool registerView(const std::shared_ptr<View>& view, const std::vector<std::shared_ptr<View>>& clickableViews);
  const std::vector<std::weak_ptr<View>>& clickableViews() const { return clickableViews_; }
  // The user taps the ad (a click, as a tap on a clickable view is); the partner lets the ad expire.
  void tapAd();
  void expire();

 protected:
  explicit NativeAd(NativeAdFields fields) : fields_(std::move(fields)) {}

 private:
  const NativeAdFields fields_;
  std::weak_ptr<NativeAdDelegate> delegate_;
  bool impressionLogged_ = false;
  std::vector<std::weak_ptr<View>> clickableViews_;
  std::weak_ptr<GestureRecognizer> tapRecognizer_;
};

using NativeAdCompletion = std::function<void(std::shared_ptr<NativeAd> ad, ErrorRef error)>;

// The native ad unit. Main thread only.
class TVX_EXPORT NativeAdUnit : public Object {
 public:
  static std::shared_ptr<NativeAdUnit> create();

  const std::optional<std::string>& placementID() const { return placementID_; }
  void setPlacementID(std::optional<std::string> value) { placementID_ = std::move(value); }
  const std::optional<std::string>& endpointID() const { return endpointID_; }
  void setEndpointID(std::optional<std::string> value) { endpointID_ = std::move(value); }
  const std::shared_ptr<NativeParameters>& parameters() const { return parameters_; }
  void setParameters(std::shared_ptr<NativeParameters> parameters) { parameters_ = std::move(parameters); }

  // The completion is called as the scripted answer says (once, or twice for AdThenError).
  void loadAd(NativeAdCompletion completion);

 protected:
  NativeAdUnit() = default;

 private:
  std::optional<std::string> placementID_;
  std::optional<std::string> endpointID_;
  std::shared_ptr<NativeParameters> parameters_;
};

}  // namespace tvx::znt
