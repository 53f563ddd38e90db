/*
 * Keeps an ordered list that answers which asset a view shows, two maps from asset ID to view for
 * clickable and nonclickable assets, and a list of the interaction flags found before any change.
 * Both ways of registering first make sure the flag list exists, then record and force the flag,
 * then enter the view in the list and its map. Restoring works from the flag list alone and leaves
 * the registration as it is.
 */
#include "native_ads/TVXNativeAssetViewTracker.h"

#include <algorithm>

#include "platform/foundation/Console.h"

bool TVXNativeAdAssetIsMedia(const std::string& assetName) {
  return assetName == tvx::kNativeAdMediaViewAssetID || assetName == tvx::kCustomNativeAdMediaViewAssetID;
}

namespace {

// The result holds strong references, so the views in it stay alive for as long as the caller
// keeps the map.
TVXNativeAssetViewsByName liveViews(const std::map<std::string, std::weak_ptr<tvx::View>>& table) {
  TVXNativeAssetViewsByName result;
  for (const auto& [name, weak] : table) {
    if (auto view = weak.lock()) result[name] = view;
  }
  return result;
}

}  // namespace

void TVXNativeAssetViewTracker::configure(const tvx::ViewRef& view, bool isMedia) {
  if (!view) return;
  // The flag is recorded before it is forced, and once per view. A label found with true is
  // recorded as true and set to false; a second pass without this check would record false, and
  // restoring would leave the label off. With no flag list, the flag is forced but nothing is
  // recorded.
  if (assetViewUserInteractions_ && !hasRecordedUserInteraction(view.get())) {
    assetViewUserInteractions_->push_back({view, view->isUserInteractionEnabled()});
  }
  // The media view takes its own touches; every other asset view leaves them to the ad view's
  // recognisers.
  if (isMedia) {
    if (!view->isUserInteractionEnabled()) {
      view->setUserInteractionEnabled(true);
      tvx::consoleLog(
          "<Tavrix> User interactions must be enabled on the TVXMediaView view to enable media interaction.\n"
          "userInteractionEnabled has been set to YES on " +
          view->description() + ".");
    }
  } else if (view->isUserInteractionEnabled()) {
    view->setUserInteractionEnabled(false);
    tvx::consoleLog(
        "<Tavrix> User interactions must be disabled on the asset view to enable click handling.\n"
        "userInteractionEnabled has been set to NO on " +
        view->description() + ".");
  }
}

void TVXNativeAssetViewTracker::configureUserInteractionForAssetView(const tvx::ViewRef& view) {
  if (!view) return;
  auto name = assetNameForView(view.get());
  // A view that is not registered has no name and so counts as non-media: its interaction is
  // turned off.
  configure(view, name && TVXNativeAdAssetIsMedia(*name));
}

void TVXNativeAssetViewTracker::restoreUserInteractionForAssetView(const tvx::ViewRef& view) {
  if (!view || !assetViewUserInteractions_) return;
  auto& records = *assetViewUserInteractions_;
  auto it = std::find_if(records.begin(), records.end(), [&](const Recorded& r) { return r.view.lock() == view; });
  if (it == records.end()) return;
  view->setUserInteractionEnabled(it->userInteractionEnabled);
  // With the record gone, a later registration of this view records whatever flag it has by then.
  records.erase(it);
}

void TVXNativeAssetViewTracker::configureUserInteractionForAssetViews() {
  for (const auto& [view, name] : assetViews()) configure(view, TVXNativeAdAssetIsMedia(name));
}

void TVXNativeAssetViewTracker::restoreUserInteractionForAssetViews() {
  if (!assetViewUserInteractions_) return;
  for (const auto& record : *assetViewUserInteractions_) {
    if (auto view = record.view.lock()) view->setUserInteractionEnabled(record.userInteractionEnabled);
  }
  assetViewUserInteractions_.reset();
}

// The old records must be sorted before the tables are replaced. If A and B were registered and
// the new tables hold A and C, B gets its flag back, A keeps its first record, and C is recorded
// when it is configured below.
void TVXNativeAssetViewTracker::registerClickableAssetViews(const TVXNativeAssetViewsByName& clickableAssetViews,
                                                             const TVXNativeAssetViewsByName& nonclickableAssetViews) {
  auto inNewRegistration = [&](const tvx::ViewRef& view) {
    auto holds = [&](const TVXNativeAssetViewsByName& table) {
      return std::any_of(table.begin(), table.end(), [&](const auto& entry) { return entry.second == view; });
    };
    return holds(clickableAssetViews) || holds(nonclickableAssetViews);
  };
  // Views the new registration leaves out get their flags back; the records of views kept stay,
  // so the flag from before the first registration is the one restored later.
  std::vector<Recorded> kept;
  if (assetViewUserInteractions_) {
    for (const auto& record : *assetViewUserInteractions_) {
      auto view = record.view.lock();
      if (!view) continue;
      if (inNewRegistration(view)) {
        kept.push_back(record);
      } else {
        view->setUserInteractionEnabled(record.userInteractionEnabled);
      }
    }
  }
  assetViews_.clear();
  nonclickableAssetNames_.clear();
  clickableAssetViews_.clear();
  nonclickableAssetViews_.clear();
  assetViewUserInteractions_.reset();
  // Two empty tables amount to unregistering everything: the kept list is empty too, and the flag
  // list stays nil.
  if (clickableAssetViews.empty() && nonclickableAssetViews.empty()) return;

  // This has to precede the loops, because configure records new flags only into an existing list
  // and skips the views already in it.
  assetViewUserInteractions_ = std::move(kept);
  for (const auto& [name, view] : clickableAssetViews) {
    if (!view) continue;
    configure(view, TVXNativeAdAssetIsMedia(name));
    setEntry(view, name);
    clickableAssetViews_[name] = view;
  }
  // Running second, this loop decides for a view present in both tables: the view list takes the
  // name given here, while the clickable map still holds the view under its other name.
  for (const auto& [name, view] : nonclickableAssetViews) {
    if (!view) continue;
    configure(view, TVXNativeAdAssetIsMedia(name));
    setEntry(view, name);
    nonclickableAssetViews_[name] = view;
    nonclickableAssetNames_.insert(name);
  }
}

void TVXNativeAssetViewTracker::setClickableAssetView(const tvx::ViewRef& view, const std::string& assetName,
                                                       std::weak_ptr<tvx::View>& previousAssetView) {
  tvx::ViewRef previous = previousAssetView.lock();
  // This also covers a nil view when the slot is empty or its view has ended.
  if (previous == view) return;
  if (!assetViewUserInteractions_) assetViewUserInteractions_.emplace();
  previousAssetView = view;
  // The strong reference taken above keeps the old view alive through these steps. When a headline
  // moves from label A to label B, A leaves the list and the map and gets its flag back before B
  // is configured and entered under the same ID.
  if (previous) {
    removeEntry(previous.get());
    clickableAssetViews_.erase(assetName);
    restoreUserInteractionForAssetView(previous);
  }
  if (view) {
    configure(view, TVXNativeAdAssetIsMedia(assetName));
    setEntry(view, assetName);
    clickableAssetViews_[assetName] = view;
  }
}

void TVXNativeAssetViewTracker::setEntry(const tvx::ViewRef& view, const std::string& assetName) {
  for (auto& entry : assetViews_) {
    if (entry.view.lock() == view) {
      // A view has one entry at most; registering it under another name renames the entry in place
      // and keeps its position in the order.
      entry.assetName = assetName;
      return;
    }
  }
  assetViews_.push_back({view, assetName});
}

// Entries whose views have ended are cleared out in the same pass.
void TVXNativeAssetViewTracker::removeEntry(const tvx::View* view) {
  std::erase_if(assetViews_, [&](const Entry& entry) {
    auto live = entry.view.lock();
    return !live || live.get() == view;
  });
}

TVXNativeAssetViews TVXNativeAssetViewTracker::assetViews() const {
  TVXNativeAssetViews result;
  for (const auto& entry : assetViews_) {
    if (auto view = entry.view.lock()) result.emplace_back(view, entry.assetName);
  }
  return result;
}

std::optional<std::string> TVXNativeAssetViewTracker::assetNameForView(const tvx::View* view) const {
  // An ended view locks to null, so without this check a null argument would match a dead entry
  // and return its name.
  if (!view) return std::nullopt;
  for (const auto& entry : assetViews_) {
    if (entry.view.lock().get() == view) return entry.assetName;
  }
  return std::nullopt;
}

TVXNativeAssetViewsByName TVXNativeAssetViewTracker::clickableAssetViews() const { return liveViews(clickableAssetViews_); }

TVXNativeAssetViewsByName TVXNativeAssetViewTracker::nonclickableAssetViews() const {
  return liveViews(nonclickableAssetViews_);
}

bool TVXNativeAssetViewTracker::hasRecordedUserInteraction(const tvx::View* view) const {
  // The null check matters here as well: a null view would otherwise equal the record of an ended
  // one.
  if (!assetViewUserInteractions_ || !view) return false;
  return std::any_of(assetViewUserInteractions_->begin(), assetViewUserInteractions_->end(),
                     [&](const Recorded& r) { return r.view.lock().get() == view; });
}
