// The view in which the app shows a native ad's media content: it hosts the content's own view,
// filling its bounds, and takes the content's intrinsic size. Main thread only.
#pragma once

#include <memory>

#include "TavrixMobileAds/TVXExport.h"
#include "TavrixMobileAds/TVXMediaContent.h"
#include "platform/uikit/View.h"

class TVXMediaContentDisplaying;
class TVXObserverCollection;

class TVX_EXPORT TVXMediaView : public tvx::View {
 public:
  static std::shared_ptr<TVXMediaView> create(const tvx::Rect& frame = tvx::Rect());

  // The content last set, or one made over the internal content shown.
  std::shared_ptr<TVXMediaContent> mediaContent();
  void setMediaContent(const std::shared_ptr<TVXMediaContent>& mediaContent);

  tvx::Size intrinsicContentSize() const override;
  // Applies to the media view and the hosted view (views have no content mode: recorded only).
  void setContentMode(long mode);
  long contentMode() const { return contentMode_; }

  // Internal.
  const std::shared_ptr<TVXMediaContentDisplaying>& internalMediaContent() const { return internalMediaContent_; }
  void setInternalMediaContent(const std::shared_ptr<TVXMediaContentDisplaying>& content);
  const tvx::ViewRef& hostedView() const { return hostedView_; }

 protected:
  explicit TVXMediaView(const tvx::Rect& frame);

 private:
  std::shared_ptr<TVXMediaContent> mediaContent_;
  std::shared_ptr<TVXMediaContentDisplaying> internalMediaContent_;
  tvx::ViewRef hostedView_;
  std::shared_ptr<TVXObserverCollection> observers_;
  long contentMode_ = 0;
};
using TVXMediaViewRef = std::shared_ptr<TVXMediaView>;
