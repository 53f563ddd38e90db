/*
 * Fills and lays out the attribution badge. setAttribution moves the text, colours and pictures
 * into the subviews and keeps the largest icon size; intrinsicContentSize and layoutSubviews both
 * work from that size and the label's current one, so a change to the row must be made in both.
 * The function at the end chooses between this badge and the assets' own AdChoices view.
 */
#include "native_ads/TVXNativeAdAttributionView.h"

#include <algorithm>

#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/MainThreadObject.h"

// The constructor only makes the parts and this attaches them, so a view must come from here to
// show anything. Mask translation is off because layoutSubviews computes the frames.
std::shared_ptr<TVXNativeAdAttributionView> TVXNativeAdAttributionView::create(const tvx::Rect& frame) {
  TVX_CHECK_MAIN_THREAD();
  auto view = tvx::adoptMainThreadObject(new TVXNativeAdAttributionView(frame));
  for (const tvx::ViewRef& part : {tvx::ViewRef(view->textPaddingLeft_), tvx::ViewRef(view->textView_),
                                   tvx::ViewRef(view->textPaddingRight_), tvx::ViewRef(view->iconView_)}) {
    part->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->addSubview(part);
  }
  return view;
}

std::shared_ptr<TVXNativeAdAttributionView> TVXNativeAdAttributionView::createWithAttribution(
    const TVXNativeAdAttributionRef& attribution) {
  auto view = create();
  view->setAttribution(attribution);
  // This looks at the list of icons, not at their pictures, and is decided only here: a later
  // setAttribution leaves the hidden state as it is.
  if (!attribution || (attribution->icons().empty() && attribution->text().empty())) view->setHidden(true);
  return view;
}

TVXNativeAdAttributionView::TVXNativeAdAttributionView(const tvx::Rect& frame)
    : tvx::View(frame),
      iconView_(TVXPushTransitionView::create()),
      textView_(tvx::Label::create()),
      textPaddingLeft_(tvx::View::create()),
      textPaddingRight_(tvx::View::create()) {
  setClipsToBounds(true);
}

void TVXNativeAdAttributionView::setAttribution(const TVXNativeAdAttributionRef& attribution) {
  TVX_CHECK_MAIN_THREAD();
  // A null attribution keeps whatever the badge showed before.
  if (!attribution) return;
  textView_->setText(attribution->text());
  textView_->setFontSize(attribution->fontSize());
  textView_->setTextColor(attribution->textColor());
  setBackgroundColor(attribution->backgroundColor());

  std::vector<tvx::ViewRef> imageViews;
  tvx::Size largest;
  // Width and height are maximised separately, so 12 x 12 and 16 x 10 give 16 x 12. Icons without
  // a picture count neither for the size nor for the turns.
  for (const auto& icon : attribution->icons()) {
    tvx::ImageRef image = icon ? icon->image() : nullptr;
    if (!image) continue;
    tvx::Size size = image->size();
    largest.width = std::max(largest.width, size.width);
    largest.height = std::max(largest.height, size.height);
    imageViews.push_back(tvx::ImageView::create(image));
  }
  iconSize_ = largest;
  iconView_->setAnimationDuration(attribution->iconAnimationDuration());
  iconView_->setPresentationDuration(attribution->iconPresentationDuration());
  iconView_->setViews(std::move(imageViews));
  // Text, font size and icon size all feed the intrinsic size, so both the measurement and the
  // frames are out of date now.
  invalidateIntrinsicContentSize();
  setNeedsLayout();
}

double TVXNativeAdAttributionView::paddingWidth() const { return 0.37 * textView_->intrinsicContentSize().height; }

tvx::Size TVXNativeAdAttributionView::intrinsicContentSize() const {
  tvx::Size text = textView_->intrinsicContentSize();
  return {2 * paddingWidth() + text.width + iconSize_.width, std::max(text.height, iconSize_.height)};
}

void TVXNativeAdAttributionView::layoutSubviews() {
  tvx::Size bounds = this->bounds().size;
  tvx::Size text = textView_->intrinsicContentSize();
  double padding = paddingWidth();
  // Centres a part vertically: one 12 high in bounds 20 high starts at 4.
  auto centred = [&](double x, double width, double height) { return tvx::Rect(x, (bounds.height - height) / 2, width, height); };
  // x runs along the row from the left. The icon goes to the right edge, at 84 for an icon 16 wide
  // in bounds of 100, but never starts before the second padding ends, so in narrow bounds it
  // doesn't cover the text.
  double x = 0;
  textPaddingLeft_->setFrame(centred(x, padding, bounds.height));
  x += padding;
  textView_->setFrame(centred(x, text.width, text.height));
  x += text.width;
  textPaddingRight_->setFrame(centred(x, padding, bounds.height));
  // The icon closes the row at the right edge.
  iconView_->setFrame(centred(std::max(x + padding, bounds.width - iconSize_.width), iconSize_.width, iconSize_.height));
  // The icon view has just got its frame, so its own content is placed in the same pass.
  iconView_->layoutIfNeeded();
}

tvx::ViewRef TVXAdChoicesContentViewForAssets(const TVXNativeAdAssetsDataSourceRef& assets) {
  if (!assets) return nullptr;
  // An attribution wins over the assets' own view, and each call builds a new badge for it.
  if (auto attribution = assets->attribution()) return TVXNativeAdAttributionView::createWithAttribution(attribution);
  return assets->adChoicesView();
}
