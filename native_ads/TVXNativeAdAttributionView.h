// The attribution badge of a native ad, in its AdChoices corner: the attribution's text in a
// label between two paddings of 0.37 times the text's height, then its icons taking turns in a
// push transition view as large as the largest icon; as tall as the taller of text and icon,
// everything centred vertically. The platform's constraints are equalities only, so the row is
// laid out by computation. Main thread only.
#pragma once

#include <memory>

#include "native_ads/TVXNativeAdAssets.h"
#include "native_ads/TVXNativeAdAttribution.h"
#include "native_ads/TVXPushTransitionView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/View.h"

class TVXNativeAdAttributionView : public tvx::View {
 public:
  // Empty, without an attribution.
  static std::shared_ptr<TVXNativeAdAttributionView> create(const tvx::Rect& frame = tvx::Rect());
  // Hidden when the attribution has no icon and no text.
  static std::shared_ptr<TVXNativeAdAttributionView> createWithAttribution(const TVXNativeAdAttributionRef& attribution);

  void setAttribution(const TVXNativeAdAttributionRef& attribution);

  const std::shared_ptr<TVXPushTransitionView>& iconView() const { return iconView_; }
  const std::shared_ptr<tvx::Label>& textView() const { return textView_; }
  // The size the icon view takes: the largest icon width and the largest icon height.
  tvx::Size iconSize() const { return iconSize_; }

  tvx::Size intrinsicContentSize() const override;
  tvx::Size sizeThatFits(tvx::Size) const override { return intrinsicContentSize(); }
  void layoutSubviews() override;

 protected:
  explicit TVXNativeAdAttributionView(const tvx::Rect& frame);

 private:
  double paddingWidth() const;

  std::shared_ptr<TVXPushTransitionView> iconView_;
  std::shared_ptr<tvx::Label> textView_;
  std::shared_ptr<tvx::View> textPaddingLeft_;
  std::shared_ptr<tvx::View> textPaddingRight_;
  tvx::Size iconSize_;
};

// The content of an ad's AdChoices view: the attribution badge when the assets have an
// attribution, else the assets' own AdChoices view (nil without assets). Main thread only.
tvx::ViewRef TVXAdChoicesContentViewForAssets(const TVXNativeAdAssetsDataSourceRef& assets);
