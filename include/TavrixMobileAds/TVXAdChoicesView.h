// The app's own slot for a native ad's AdChoices content: the native ad view moves the content
// here when the server lets the app place it, and the slot centres it. Main thread only.
#pragma once

#include <memory>

#include "TavrixMobileAds/TVXExport.h"
#include "platform/uikit/View.h"

class TVX_EXPORT TVXAdChoicesView : public tvx::View {
 public:
  static std::shared_ptr<TVXAdChoicesView> create(const tvx::Rect& frame = tvx::Rect());

  const tvx::ViewRef& adChoicesContentView() const { return adChoicesContentView_; }
  void setAdChoicesContentView(const tvx::ViewRef& view);

  tvx::Size intrinsicContentSize() const override;
  void layoutSubviews() override;

 protected:
  explicit TVXAdChoicesView(const tvx::Rect& frame);

 private:
  tvx::ViewRef adChoicesContentView_;
};
using TVXAdChoicesViewRef = std::shared_ptr<TVXAdChoicesView>;
