// The registry of one native ad view's asset views: which view shows which asset, which assets
// are clickable, and the user-interaction flag each view had before the tracker changed it.
// Click detection needs asset views with user interaction off (the ad view's recognisers then
// see their touches) and the media view with it on; the tracker forces both and restores the
// recorded flag when a view leaves the registration. Views are held weakly: an entry whose view
// has ended drops out of every read. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/uikit/View.h"

// The asset IDs this code reads (the public names come with the native ad view).
namespace tvx {
inline constexpr char kNativeAdChoicesAssetID[] = "3013";
inline constexpr char kNativeAdChoicesIconAssetID[] = "3011";
inline constexpr char kNativeAdChoicesTextAssetID[] = "3012";
inline constexpr char kNativeAdMediaViewAssetID[] = "3010";
inline constexpr char kNativeAdBackgroundAssetID[] = "3099";
inline constexpr char kCustomNativeAdMediaViewAssetID[] = "_videoMediaView";
// Click type of a gesture click.
inline constexpr long kNativeAdClickTypeGesture = 2;
}  // namespace tvx

// "3010" and "_videoMediaView".
bool TVXNativeAdAssetIsMedia(const std::string& assetName);

// Asset view and its asset ID, in registration order.
using TVXNativeAssetViews = std::vector<std::pair<tvx::ViewRef, std::string>>;
// Asset ID to view.
using TVXNativeAssetViewsByName = std::map<std::string, tvx::ViewRef>;

class TVXNativeAssetViewTracker : public tvx::Object {
 public:
  TVXNativeAssetViewTracker() = default;

  // Replaces the whole registration. Views of the earlier registration that the new one leaves
  // out get their recorded flags back; views kept keep their first record.
  void registerClickableAssetViews(const TVXNativeAssetViewsByName& clickableAssetViews,
                                   const TVXNativeAssetViewsByName& nonclickableAssetViews);
  // Registers one clickable asset view in place of the caller's previous view for the asset
  // (the caller's weak slot, updated here); the previous view gets its flag back. The same view
  // again does nothing; a nil view only unregisters the previous one.
  void setClickableAssetView(const tvx::ViewRef& view, const std::string& assetName, std::weak_ptr<tvx::View>& previousAssetView);

  // The user-interaction rule: the media view ("3010", "_videoMediaView") must take touches,
  // every other asset view must not; a flag changed is written to the console once per change.
  void configureUserInteractionForAssetView(const tvx::ViewRef& view);
  void restoreUserInteractionForAssetView(const tvx::ViewRef& view);
  void configureUserInteractionForAssetViews();
  void restoreUserInteractionForAssetViews();

  tvx::ViewRef adChoicesContentView() const { return adChoicesContentView_.lock(); }
  void setAdChoicesContentView(const tvx::ViewRef& view) { adChoicesContentView_ = view; }

  // Live entries only.
  TVXNativeAssetViews assetViews() const;
  // The asset ID of a registered view; nil when it is not registered.
  std::optional<std::string> assetNameForView(const tvx::View* view) const;
  const std::set<std::string>& nonclickableAssetNames() const { return nonclickableAssetNames_; }
  TVXNativeAssetViewsByName clickableAssetViews() const;
  TVXNativeAssetViewsByName nonclickableAssetViews() const;
  // Whether a flag is recorded for the view (tests and the native ad view read it).
  bool hasRecordedUserInteraction(const tvx::View* view) const;

 private:
  struct Entry {
    std::weak_ptr<tvx::View> view;
    std::string assetName;
  };
  struct Recorded {
    std::weak_ptr<tvx::View> view;
    bool userInteractionEnabled;
  };
  void configure(const tvx::ViewRef& view, bool isMedia);
  void setEntry(const tvx::ViewRef& view, const std::string& assetName);
  void removeEntry(const tvx::View* view);

  std::vector<Entry> assetViews_;
  std::set<std::string> nonclickableAssetNames_;
  std::map<std::string, std::weak_ptr<tvx::View>> clickableAssetViews_;
  std::map<std::string, std::weak_ptr<tvx::View>> nonclickableAssetViews_;
  // Nil until the first registration, and again after restoreUserInteractionForAssetViews.
  std::optional<std::vector<Recorded>> assetViewUserInteractions_;
  std::weak_ptr<tvx::View> adChoicesContentView_;
};
using TVXNativeAssetViewTrackerRef = std::shared_ptr<TVXNativeAssetViewTracker>;
