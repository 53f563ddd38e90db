/*
 * Builds the dictionaries that describe how a native ad is laid out on screen and how it was
 * touched or clicked. The layout signal starts from an ad, finds its ad view and registered asset
 * views through the trackers, and combines one entry per asset with the ad view's frame, the
 * screen size and the enclosing scroll view. Click and touch signals are separate small
 * dictionaries under their own top-level keys, and TVXNativeAdMergeSignals can join such pieces
 * into one. Views are read live and nothing is cached, so a signal holds for the moment of the
 * call.
 */
#include "native_ads/TVXNativeAdSignals.h"

#include <charconv>
#include <cmath>

#include "core/TVXApplication.h"
#include "foundation/TVXColors.h"
#include "foundation/TVXGeometry.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXViewVisibility.h"
#include "TavrixMobileAds/TVXNativeTemplateView.h"
#include "native_ads/TVXMediaContentDisplaying.h"
#include "native_ads/TVXNativeAdAttributionView.h"
#include "native_ads/TVXNativeAdViewTracker.h"
#include "platform/foundation/Clock.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ScrollView.h"
#include "web/TVXWebAdView.h"

const char* const TVXNativeAdSignalAdViewSignal = "ad_view_signal";
const char* const TVXNativeAdSignalAssetViewSignal = "asset_view_signal";
const char* const TVXNativeAdSignalPolicyValidatorEnabled = "policy_validator_enabled";
const char* const TVXNativeAdSignalScreen = "screen";
const char* const TVXNativeAdSignalScrollViewSignal = "scroll_view_signal";
const char* const TVXNativeAdSignalFrame = "frame";
const char* const TVXNativeAdSignalNativeTemplateType = "native_template_type";
const char* const TVXNativeAdSignalX = "x";
const char* const TVXNativeAdSignalY = "y";
const char* const TVXNativeAdSignalWidth = "width";
const char* const TVXNativeAdSignalHeight = "height";
const char* const TVXNativeAdSignalRelativeTo = "relative_to";
// This and the next two are values of "relative_to", not keys; they name the coordinate system
// that a rectangle or point is given in.
const char* const TVXNativeAdSignalRelativeToWindow = "window";
const char* const TVXNativeAdSignalRelativeToAdView = "ad_view";
const char* const TVXNativeAdSignalRelativeToSelf = "self";
const char* const TVXNativeAdSignalContainedInScrollView = "contained_in_scroll_view";
const char* const TVXNativeAdSignalAdViewOriginRelativeToParentView = "relative_ad_view_origin";
const char* const TVXNativeAdSignalScrollViewSize = "scroll_view_size";
const char* const TVXNativeAdSignalContentSize = "content_size";
const char* const TVXNativeAdSignalBackgroundColor = "background_color";
const char* const TVXNativeAdSignalVisibleBounds = "visible_bounds";
const char* const TVXNativeAdSignalIsObstructed = "is_obstructed";
const char* const TVXNativeAdSignalFontSize = "font_size";
const char* const TVXNativeAdSignalTextColor = "text_color";
const char* const TVXNativeAdSignalText = "text";
const char* const TVXNativeAdSignalMediaViewContentMode = "media_view_content_mode";
const char* const TVXNativeAdSignalMediaViewTransform = "mediaview_graphics_matrix";
const char* const TVXNativeAdSignalIsClickable = "is_clickable";
const char* const TVXNativeAdSignalClickSignal = "click_signal";
const char* const TVXNativeAdSignalAssetID = "asset_id";
const char* const TVXNativeAdSignalClickPoint = "click_point";
const char* const TVXNativeAdSignalTouchSignal = "touch_signal";
const char* const TVXNativeAdSignalLastTouchTimeInterval = "time_from_last_touch";
const char* const TVXNativeAdSignalLastTouchBeginTimeInterval = "time_from_last_touch_down";

namespace {

// Each rectangle carries its coordinate system, because one signal mixes window, ad view and own
// coordinates. If the conversion gives no dictionary, the result holds "relative_to" alone.
tvx::Value rectangle(const tvx::Rect& rect, const char* relativeTo) {
  tvx::Value value = TVXDictionaryFromCGRect(rect);
  tvx::Dictionary dictionary = value.isDictionary() ? value.dictionaryValue() : tvx::Dictionary();
  dictionary[TVXNativeAdSignalRelativeTo] = relativeTo;
  return tvx::Value(std::move(dictionary));
}

tvx::Value size(const tvx::Size& size) {
  return tvx::Value(tvx::Dictionary{{TVXNativeAdSignalWidth, size.width}, {TVXNativeAdSignalHeight, size.height}});
}

// The frame in `target`'s coordinates (nil: the window).
tvx::Rect frameIn(const tvx::ViewRef& view, const tvx::ViewRef& target) {
  auto superview = view->superview();
  // A frame is expressed in the superview's coordinates, so without a superview there is nothing
  // to convert from and the frame is returned as it is.
  if (!superview) return view->frame();
  return superview->convertRectToView(view->frame(), target);
}

tvx::Rect boundsInWindow(const tvx::ViewRef& view) { return view->convertRectToView(view->bounds(), nullptr); }

// Shared edges count as inside, so two equal rectangles contain each other. An outer span of 0 to
// 100 contains 20 to 100 but not 20 to 101.
bool containsRect(const tvx::Rect& outer, const tvx::Rect& inner) {
  return inner.minX() >= outer.minX() && inner.minY() >= outer.minY() && inner.maxX() <= outer.maxX() &&
         inner.maxY() <= outer.maxY();
}

// A number as the platform's number description writes it: integral values without a fraction.
std::string numberText(double value) {
  // to_chars writes the shortest text that reads back as the same double, such as "1" for 1.0 and
  // "0.5" for 0.5, whatever the locale. That form stays well under 64 characters. It adds no
  // terminator, so the string's length comes from result.ptr.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

tvx::Dictionary adViewSignal(const tvx::ViewRef& adView) {
  // Without an ad view the frame is still reported, as a zero rectangle, so readers can rely on
  // the key.
  tvx::Rect frame = adView ? frameIn(adView, nullptr) : tvx::Rect();
  tvx::Dictionary signal{{TVXNativeAdSignalFrame, rectangle(frame, TVXNativeAdSignalRelativeToWindow)}};
  // The cast of a null or ordinary view gives null, so the template type appears for template
  // views that have a name and is left out otherwise.
  if (auto templated = std::dynamic_pointer_cast<TVXNativeTemplateView>(adView)) {
    if (const auto& name = templated->getTemplateTypeName()) signal[TVXNativeAdSignalNativeTemplateType] = *name;
  }
  return signal;
}

tvx::Dictionary scrollViewSignal(const tvx::ViewRef& adView) {
  std::shared_ptr<tvx::ScrollView> scrollView;
  // The search begins at the superview, so an ad view that is itself a scroll view does not count
  // as contained in one. The nearest enclosing scroll view wins when they are nested.
  for (auto ancestor = adView ? adView->superview() : nullptr; ancestor; ancestor = ancestor->superview()) {
    if ((scrollView = std::dynamic_pointer_cast<tvx::ScrollView>(ancestor))) break;
  }
  // The flag is the integer 0 or 1, not a boolean, and with 0 the origin and size keys are left
  // out.
  if (!scrollView) return {{TVXNativeAdSignalContainedInScrollView, int64_t(0)}};
  // The ad view's own origin in the scroll view's coordinates.
  tvx::Point origin = adView->convertPointToView(adView->bounds().origin, scrollView);
  return {{TVXNativeAdSignalContainedInScrollView, int64_t(1)},
          {TVXNativeAdSignalAdViewOriginRelativeToParentView,
           tvx::Value(tvx::Dictionary{{TVXNativeAdSignalX, origin.x}, {TVXNativeAdSignalY, origin.y}})},
          {TVXNativeAdSignalScrollViewSize, size(scrollView->bounds().size)},
          {TVXNativeAdSignalContentSize, size(scrollView->contentSize())}};
}

// Looks for another registered asset view that comes later among the ad view's subviews, and so is
// drawn above this one, and lies wholly within it. With this view spanning 0 to 100 both ways, a
// later asset spanning 20 to 60 makes it obstructed; one that reaches 110 does not. Asset views
// nested deeper than the ad view's direct subviews are reported as not obstructed.
bool isObstructed(const tvx::ViewRef& view, const tvx::ViewRef& adView, const TVXNativeAssetViews& assetViews) {
  if (view->superview() != adView) return false;
  auto registered = [&](const tvx::ViewRef& candidate) {
    for (const auto& [assetView, name] : assetViews) {
      if (assetView == candidate) return true;
    }
    return false;
  };
  const tvx::Rect rect = boundsInWindow(view);
  // Turns true once the loop has passed the view itself, so siblings beneath it are ignored. If
  // the view is not among the registered ones it stays false, and so does the result.
  bool reached = false;
  for (const auto& subview : adView->subviews()) {
    // Subviews that are not assets, such as decoration, never count as obstructing.
    if (!registered(subview)) continue;
    if (subview == view) {
      reached = true;
      continue;
    }
    if (reached && containsRect(rect, boundsInWindow(subview))) return true;
  }
  return false;
}

// Describes one asset view: geometry and colours come from the view, the media and click details
// from the ad. Keys that do not apply are left out instead of being sent empty, so a reader has to
// expect them to be missing.
tvx::Dictionary assetEntry(const tvx::ViewRef& view, const std::string& assetName, const tvx::ViewRef& adView,
                           const TVXNativeAssetViews& assetViews, const TVXInternalNativeAdRef& nativeAd) {
  tvx::Dictionary entry;
  const tvx::Rect frame = frameIn(view, adView);
  entry[TVXNativeAdSignalFrame] = rectangle(frame, TVXNativeAdSignalRelativeToAdView);
  const bool isMedia = TVXNativeAdAssetIsMedia(assetName);
  // Image views and media assets report no background colour, even when they have one.
  if (auto color = view->backgroundColor(); color && !std::dynamic_pointer_cast<tvx::ImageView>(view) && !isMedia) {
    entry[TVXNativeAdSignalBackgroundColor] = int64_t(TVX32BitRGBAValueWithColor(*color));
  }
  const tvx::Rect visible = TVXVisibleBounds(view);
  // The two branches use different coordinates. A view with nothing visible reports its position
  // in the ad view with a zero size: a frame at 10, 20 of 100 by 50 gives x 10, y 20, width 0,
  // height 0 relative to "ad_view". Otherwise the visible part is given relative to the view
  // itself.
  if (visible.width() == 0 || visible.height() == 0) {
    entry[TVXNativeAdSignalVisibleBounds] = tvx::Value(tvx::Dictionary{{TVXNativeAdSignalX, frame.origin.x},
                                                                       {TVXNativeAdSignalY, frame.origin.y},
                                                                       {TVXNativeAdSignalWidth, int64_t(0)},
                                                                       {TVXNativeAdSignalHeight, int64_t(0)},
                                                                       {TVXNativeAdSignalRelativeTo, TVXNativeAdSignalRelativeToAdView}});
  } else {
    entry[TVXNativeAdSignalVisibleBounds] = rectangle(visible, TVXNativeAdSignalRelativeToSelf);
  }
  entry[TVXNativeAdSignalIsObstructed] = isObstructed(view, adView, assetViews);
  if (auto label = std::dynamic_pointer_cast<tvx::Label>(view)) {
    entry[TVXNativeAdSignalFontSize] = label->fontSize();
    entry[TVXNativeAdSignalTextColor] = int64_t(TVX32BitRGBAValueWithColor(label->textColor()));
    entry[TVXNativeAdSignalText] = label->text();
  }
  // What follows needs the ad, so without one the entry has no "is_clickable" key.
  if (!nativeAd) return entry;
  tvx::ViewRef hostedMediaView;
  if (isMedia) {
    auto assets = nativeAd->assets();
    auto mediaContent = assets ? assets->mediaContent() : nullptr;
    hostedMediaView = mediaContent ? mediaContent->mediaView() : nullptr;
    if (hostedMediaView) {
      auto image = std::dynamic_pointer_cast<tvx::ImageView>(hostedMediaView);
      // A media view that is not an image view has no content mode to report, and 0 is sent for
      // it.
      entry[TVXNativeAdSignalMediaViewContentMode] = int64_t(image ? static_cast<long>(image->contentMode()) : 0);
      const tvx::AffineTransform t = hostedMediaView->transform();
      // The transform is written as a 3 by 3 matrix, row by row: a, c, tx, then b, d, ty, then the
      // fixed 0, 0, 1. The identity gives "1, 0, 0, 0, 1, 0, 0, 0, 1"; a scale of 2 moved by 10, 5
      // gives "2, 0, 10, 0, 2, 5, 0, 0, 1". Swapping b and c would transpose the rotation.
      entry[TVXNativeAdSignalMediaViewTransform] = numberText(t.a) + ", " + numberText(t.c) + ", " + numberText(t.tx) + ", " +
                                                   numberText(t.b) + ", " + numberText(t.d) + ", " + numberText(t.ty) +
                                                   ", 0, 0, 1";
    }
  }
  // The order of the cases matters. Media shown in a web ad view is reported clickable without
  // asking the tracker, and media with no hosted view is not clickable. Everything else, image
  // media included, is clickable unless the tracker lists its asset name as nonclickable; with no
  // tracker the key is left out.
  if (isMedia && hostedMediaView && std::dynamic_pointer_cast<TVXWebAdView>(hostedMediaView)) {
    entry[TVXNativeAdSignalIsClickable] = true;
  } else if (isMedia && !hostedMediaView) {
    entry[TVXNativeAdSignalIsClickable] = false;
  } else if (auto tracker = nativeAd->assetViewTracker()) {
    entry[TVXNativeAdSignalIsClickable] = tracker->nonclickableAssetNames().count(assetName) == 0;
  }
  return entry;
}

}  // namespace

// The five top-level keys are present even with a null ad view; the asset signal is then an empty
// dictionary and the frame is zero.
tvx::Dictionary TVXNativeAdSignalForAdViewAndAssetViews(const tvx::ViewRef& adView, const TVXNativeAssetViews& assetViews,
                                                        const tvx::ViewRef& adChoicesContentView,
                                                        const TVXInternalNativeAdRef& nativeAd) {
  tvx::Dictionary assetSignal;
  if (adView) {
    for (const auto& [view, name] : assetViews) {
      // The AdChoices view is skipped here because its icon and text are reported below under
      // asset IDs of their own.
      if (!view || name == tvx::kNativeAdChoicesAssetID) continue;
      assetSignal[name] = tvx::Value(assetEntry(view, name, adView, assetViews, nativeAd));
    }
    auto attribution = std::dynamic_pointer_cast<TVXNativeAdAttributionView>(adChoicesContentView);
    // A hidden attribution view adds no entries, and neither does an AdChoices view of another
    // class.
    if (attribution && !attribution->isHidden()) {
      if (auto icon = attribution->iconView()) {
        assetSignal[tvx::kNativeAdChoicesIconAssetID] = tvx::Value(assetEntry(icon, tvx::kNativeAdChoicesIconAssetID, adView, assetViews, nativeAd));
      }
      if (auto text = attribution->textView()) {
        assetSignal[tvx::kNativeAdChoicesTextAssetID] = tvx::Value(assetEntry(text, tvx::kNativeAdChoicesTextAssetID, adView, assetViews, nativeAd));
      }
    }
  }
  // All three conditions have to hold: there is an ad, the publisher allows the validator and the
  // setting turns it on. With no ad the application and the setting are not consulted.
  const bool validator = nativeAd && TVXApplication::sharedInstance()->nativeAdValidatorAllowedByPublisher() &&
                         tvx::setting(tvx::settings::ShouldEnableNativeAdValidator);
  auto screen = tvx::Screen::mainScreen();
  return {{TVXNativeAdSignalAdViewSignal, tvx::Value(adViewSignal(adView))},
          {TVXNativeAdSignalAssetViewSignal, tvx::Value(std::move(assetSignal))},
          {TVXNativeAdSignalPolicyValidatorEnabled, validator},
          {TVXNativeAdSignalScreen, size(screen ? screen->bounds().size : tvx::Size())},
          {TVXNativeAdSignalScrollViewSignal, tvx::Value(scrollViewSignal(adView))}};
}

// Supplies the views for the function above from the ad's trackers. A null ad also ends in the
// early return, which is why the ad can be used below without a further check.
tvx::Dictionary TVXNativeAdSignalForNativeAd(const TVXInternalNativeAdRef& nativeAd) {
  auto adView = nativeAd ? TVXNativeAdViewTracker::sharedInstance()->adViewForNativeAd(nativeAd) : nullptr;
  // The ad is still passed on, since the validator flag depends on it even when no view shows the
  // ad.
  if (!adView) return TVXNativeAdSignalForAdViewAndAssetViews(nullptr, {}, nullptr, nativeAd);
  auto tracker = nativeAd->assetViewTracker();
  return TVXNativeAdSignalForAdViewAndAssetViews(adView, tracker ? tracker->assetViews() : TVXNativeAssetViews(),
                                                 tracker ? tracker->adChoicesContentView() : nullptr, nativeAd);
}

// The point has to be in the ad view's coordinates already; it is labelled so, not converted. A
// missing asset ID is sent as an empty string.
tvx::Dictionary TVXNativeAdClickSignal(const std::optional<std::string>& assetID, double x, double y) {
  tvx::Dictionary point{{TVXNativeAdSignalX, x}, {TVXNativeAdSignalY, y}, {TVXNativeAdSignalRelativeTo, TVXNativeAdSignalRelativeToAdView}};
  return {{TVXNativeAdSignalClickSignal,
           tvx::Value(tvx::Dictionary{{TVXNativeAdSignalAssetID, assetID.value_or("")}, {TVXNativeAdSignalClickPoint, tvx::Value(std::move(point))}})}};
}

tvx::Dictionary TVXNativeAdTouchSignal(const std::shared_ptr<TVXTouchGestureRecognizer>& recognizer) {
  tvx::Dictionary touch;
  if (recognizer) {
    // The clock is read once, so both intervals are measured from the same instant. They are ages
    // in seconds: a touch at 999.5 seen at 1000 gives 0.5.
    const double now = tvx::Clock::shared().secondsSince1970();
    // A touch that has not happened leaves its key out, so it cannot be mistaken for an interval
    // of 0. Without a recognizer the touch signal is an empty dictionary.
    if (auto last = recognizer->lastTouchTimestamp()) touch[TVXNativeAdSignalLastTouchTimeInterval] = now - *last;
    if (auto begin = recognizer->lastTouchBeginTimestamp()) touch[TVXNativeAdSignalLastTouchBeginTimeInterval] = now - *begin;
  }
  return {{TVXNativeAdSignalTouchSignal, tvx::Value(std::move(touch))}};
}

// Merges the overlay into a copy of the base, which is taken by value, so the caller's dictionary
// is not changed unless it is moved in. With base {"a": {"x": 1}, "b": 2} and overlay {"a": {"y":
// 3}, "b": 4} the result is {"a": {"x": 1, "y": 3}, "b": 4}.
tvx::Dictionary TVXNativeAdMergeSignals(tvx::Dictionary base, const tvx::Dictionary& overlay) {
  for (const auto& [key, value] : overlay) {
    auto existing = base.find(key);
    // Dictionaries are merged key by key only when both sides hold one; in other cases, lists
    // included, the overlay's value replaces the base's whole.
    if (existing != base.end() && existing->second.isDictionary() && value.isDictionary()) {
      existing->second = tvx::Value(TVXNativeAdMergeSignals(existing->second.dictionaryValue(), value.dictionaryValue()));
    } else {
      base[key] = value;
    }
  }
  return base;
}
