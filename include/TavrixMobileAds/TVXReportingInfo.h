// Reporting of ad-server creatives that the app renders in its own views: the app's impression
// and click URLs gain what the SDK adds to its own pings (the view's interaction signals and,
// with asset views, the native ad signal), and can be pinged from here. URLs are passed as
// their text; text that is not a URL of the ad server comes back unchanged.
// Create on the main thread. Updates may be asked from any thread; every handler runs once,
// asynchronously, on the main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavrixMobileAds/TVXExport.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/uikit/View.h"

class TVX_EXPORT TVXReportingInfo : public tvx::Object {
 public:
  using URLsCompletionHandler = std::function<void(const std::optional<std::vector<std::string>>& urls, const tvx::ErrorRef& error)>;
  using URLCompletionHandler = std::function<void(const std::optional<std::string>& url, const tvx::ErrorRef& error)>;

  // The view and the asset views (asset name to view) are held weakly; both may be nil. A touch
  // recognizer of the interaction signals is added to the view.
  static std::shared_ptr<TVXReportingInfo> create(const tvx::ViewRef& view,
                                                  const std::optional<std::map<std::string, tvx::ViewRef>>& assetViews);

  // The URLs in order, those of the ad server with the additions, or an internal error 22.
  void updateImpressionURLs(const std::vector<std::string>& urls, URLsCompletionHandler completionHandler);
  void updateClickURLs(const std::vector<std::string>& urls, URLsCompletionHandler completionHandler);
  void updateClickURL(const std::string& url, URLCompletionHandler completionHandler);
  // Update, then ping the updated URLs; failures go to the console.
  void recordImpressionWithURLs(const std::vector<std::string>& urls);
  void recordClickWithURLs(const std::vector<std::string>& urls);

  tvx::ViewRef view() const { return view_.lock(); }

  TVXReportingInfo(const tvx::ViewRef& view, const std::optional<std::map<std::string, tvx::ViewRef>>& assetViews);

 private:
  struct Update;
  void runUpdate(std::shared_ptr<Update> update);
  void finishUpdate(const std::shared_ptr<Update>& update, const std::optional<std::string>& nativeSignal);

  std::weak_ptr<tvx::View> view_;
  bool hasView_ = false;
  // Asset name to view; nil when none were given.
  std::optional<std::map<std::string, std::weak_ptr<tvx::View>>> assets_;
};
