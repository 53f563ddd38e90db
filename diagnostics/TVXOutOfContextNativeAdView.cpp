/*
 * Builds a box with a titled headline, body and media section for one native ad, and lays it out
 * by hand. Creation copies the settings into style_ and then builds the sections from the ad's
 * content. framesForWidth turns a width into the section frames and a total height; measuring and
 * layout both go through it, so the height a caller is told matches the frames set later. Binding
 * the ad is a separate step left to the caller.
 */
#include "diagnostics/TVXOutOfContextNativeAdView.h"

#include <algorithm>
#include <cmath>

#include "TavrixMobileAds/TVXMediaContent.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"
#include "settings/TVXSettingsDefaults.h"

namespace {

constexpr double kLineHeightPerPoint = 1.2;  // the platform label's line height per point of font size

}  // namespace

std::shared_ptr<TVXOutOfContextNativeAdView> TVXOutOfContextNativeAdView::create(const std::shared_ptr<TVXNativeAd>& nativeAd) {
  TVX_CHECK_MAIN_THREAD();
  auto view = tvx::adoptMainThreadObject(new TVXOutOfContextNativeAdView(nativeAd));
  // Has to run before the first layout: until then the stack, labels and media view are null, and
  // layoutSubviews dereferences them.
  view->setUp();
  return view;
}

TVXOutOfContextNativeAdView::TVXOutOfContextNativeAdView(std::shared_ptr<TVXNativeAd> nativeAd)
    : TVXNativeAdView(tvx::Rect()), nativeAdProvider_(std::move(nativeAd)) {}

void TVXOutOfContextNativeAdView::setUp() {
  using namespace tvx::settings;
  // The style must be complete before setUpMainStackView, because the labels take their titles,
  // font sizes and line counts from it as they are made.
  style_.borderWidth = tvx::setting(OOCTNativeAdViewBorderWidth);
  style_.cornerRadius = tvx::setting(OOCTNativeAdViewCornerRadius);
  style_.mainSpacing = tvx::setting(OOCTNativeAdViewSpacingForMainStackView);
  style_.minorSpacing = tvx::setting(OOCTNativeAdViewSpacingForMinorStackViews);
  style_.mainMargin = tvx::setting(OOCTNativeAdViewToMainStackViewMargin);
  style_.titleFontSize = tvx::setting(OOCTNativeAdViewTitleFontSize);
  style_.textFontSize = tvx::setting(OOCTNativeAdViewTextFontSize);
  style_.minimumScaleFactor = tvx::setting(OOCTNativeAdViewTextFontMinimumScaleFactor);
  style_.mediaMinimumSize = tvx::setting(OOCTNativeAdViewMediaViewMinimumSize);
  style_.mediaMaximumSize = tvx::setting(OOCTNativeAdViewMediaViewMaximumSize);
  style_.headlineLines = tvx::setting(OOCTNativeAdViewNumberOfLinesForHeadlineText);
  style_.bodyLines = tvx::setting(OOCTNativeAdViewNumberOfLinesForBodyText);
  style_.headlineTitle = tvx::setting(OOCTNativeAdViewTitleForHeadline);
  style_.bodyTitle = tvx::setting(OOCTNativeAdViewTitleForBody);
  style_.mediaTitle = tvx::setting(OOCTNativeAdViewTitleForMediaView);
  style_.textWhenEmpty = tvx::setting(OOCTNativeAdViewTextToDisplayWhenEmpty);
  // The controller may give this view less height than sizeThatFits asks for; clipping cuts off
  // the sections that run past the bottom edge.
  setClipsToBounds(true);
  setUpMainStackView();
}

void TVXOutOfContextNativeAdView::setUpMainStackView() {
  // Removing the old stack lets this run again without leaving two sets of sections; the section
  // fields are then overwritten with the new views. The vertical order comes from framesForWidth,
  // not from the order of the calls below.
  if (mainStackView_) mainStackView_->removeFromSuperview();
  mainStackView_ = tvx::View::create();
  addHeadlineStackViewInStackView(mainStackView_);
  addBodyStackViewInStackView(mainStackView_);
  addMediaStackViewInStackView(mainStackView_);
  addSubview(mainStackView_);
  setNeedsLayout();
}

void TVXOutOfContextNativeAdView::addHeadlineStackViewInStackView(const tvx::ViewRef& stackView) {
  // A missing ad or headline becomes an empty string, which addTextLabelInStackView replaces with
  // the placeholder text.
  headline_ = generateLabelStackViewWithTitleTextTextNumberOfLines(
      style_.headlineTitle, nativeAdProvider_ ? nativeAdProvider_->headline().value_or("") : "", style_.headlineLines);
  stackView->addSubview(headline_.stack);
  // The whole section, title label included, is registered as the headline view. The body is
  // handled in the same way.
  setHeadlineView(headline_.stack);
}

void TVXOutOfContextNativeAdView::addBodyStackViewInStackView(const tvx::ViewRef& stackView) {
  body_ = generateLabelStackViewWithTitleTextTextNumberOfLines(
      style_.bodyTitle, nativeAdProvider_ ? nativeAdProvider_->body().value_or("") : "", style_.bodyLines);
  stackView->addSubview(body_.stack);
  setBodyView(body_.stack);
}

void TVXOutOfContextNativeAdView::addMediaStackViewInStackView(const tvx::ViewRef& stackView) {
  mediaStack_ = tvx::View::create();
  mediaTitle_ = addTitleLabelInStackView(mediaStack_, style_.mediaTitle);
  // The container spans the full inner width, while the media view inside it may be narrower. Only
  // the media view is registered with the base class, not the stack or the container.
  mediaContainer_ = tvx::View::create();
  mediaView_ = TVXMediaView::create();
  if (nativeAdProvider_) mediaView_->setMediaContent(nativeAdProvider_->mediaContent());
  mediaContainer_->addSubview(mediaView_);
  mediaStack_->addSubview(mediaContainer_);
  stackView->addSubview(mediaStack_);
  setMediaView(mediaView_);
}

TVXOutOfContextNativeAdView::LabelSection TVXOutOfContextNativeAdView::generateLabelStackViewWithTitleTextTextNumberOfLines(
    const std::string& title, const std::string& text, int64_t numberOfLines) {
  LabelSection section;
  section.stack = tvx::View::create();
  section.title = addTitleLabelInStackView(section.stack, title);
  section.text = addTextLabelInStackView(section.stack, text, numberOfLines);
  return section;
}

std::shared_ptr<tvx::Label> TVXOutOfContextNativeAdView::addTitleLabelInStackView(const tvx::ViewRef& stackView,
                                                                                 const std::string& title) {
  auto label = tvx::Label::create(title);
  label->setTextColor(tvx::Color::white(1.0 / 3.0));
  label->setFontSize(style_.titleFontSize);
  stackView->addSubview(label);
  return label;
}

std::shared_ptr<tvx::Label> TVXOutOfContextNativeAdView::addTextLabelInStackView(const tvx::ViewRef& stackView,
                                                                                const std::string& text, int64_t numberOfLines) {
  auto label = tvx::Label::create(text.empty() ? style_.textWhenEmpty : text);
  label->setTextColor(tvx::Color::black());
  label->setFontSize(style_.textFontSize);
  // A count of zero or less puts no cap on the lines in textHeight.
  label->setNumberOfLines(static_cast<long>(numberOfLines));
  stackView->addSubview(label);
  return label;
}

// Assumes a title of one line: at 12 points, 14.4 rounds up to 15.
double TVXOutOfContextNativeAdView::titleHeight() const { return std::ceil(style_.titleFontSize * kLineHeightPerPoint); }

double TVXOutOfContextNativeAdView::textHeight(const tvx::Label& label, double width) const {
  // Never below the text measured at the smallest scale.
  const double scale = style_.minimumScaleFactor == 0 ? 1 : style_.minimumScaleFactor;
  const double minimum = std::ceil(tvx::Label::estimatedTextSize(label.text(), style_.textFontSize * scale).height);
  const tvx::Size full = tvx::Label::estimatedTextSize(label.text(), style_.textFontSize);
  // Estimates wrapping from the width of the unwrapped text: 500 over a width of 200 gives 2.5, so
  // 3 lines. A cap of 2 at 10 points then yields ceil(2 * 10 * 1.2) = 24. A width of zero or less
  // counts as one line, which also avoids the division.
  double lines = width > 0 ? std::max(1.0, std::ceil(full.width / width)) : 1;
  if (label.numberOfLines() > 0) lines = std::min(lines, static_cast<double>(label.numberOfLines()));
  return std::max(minimum, std::ceil(lines * style_.textFontSize * kLineHeightPerPoint));
}

tvx::Size TVXOutOfContextNativeAdView::mediaSize(double width) const {
  const double minimum = style_.mediaMinimumSize;
  const double maximum = style_.mediaMaximumSize;
  // The minimum is applied last, so it wins if the two settings ever cross.
  auto clamp = [&](double v) { return std::max(minimum, std::min(maximum, v)); };
  const double ratio = nativeAdProvider_ && nativeAdProvider_->mediaContent() ? nativeAdProvider_->mediaContent()->aspectRatio() : 0;
  // No wider than the container, and within the size bounds; the aspect ratio gives way to both.
  const double widest = std::min(width, maximum);
  // Written as a negation so that NaN is caught along with zero and negative ratios; infinity is
  // caught separately. The height stays at the minimum even when a narrow container shrinks the
  // width.
  if (!(ratio > 0) || !std::isfinite(ratio)) return tvx::Size{std::min(minimum, std::max(width, 0.0)), minimum};
  // With bounds of 120 and 300 and a width of 335, a ratio of 2 gives 300 x 150. A ratio of 0.5
  // wants a height of 600, is held to 300, and the width is worked out again as 150. A ratio of 4
  // wants a height of 75, is raised to 120, and the width stops at 300, so the ratio is lost.
  double w = widest;
  double h = clamp(w / ratio);
  w = std::min(widest, clamp(h * ratio));
  return tvx::Size{std::max(w, 0.0), h};
}

TVXOutOfContextNativeAdView::Frames TVXOutOfContextNativeAdView::framesForWidth(double width) const {
  Frames f{};
  // Section frames are relative to the main stack, which layoutSubviews insets by the margin; the
  // margin therefore narrows the width here but is not added to any offset.
  const double inner = std::max(0.0, width - 2 * style_.mainMargin);
  double y = 0;
  auto section = [&](const LabelSection& s, tvx::Rect& stack, tvx::Rect& title, tvx::Rect& text) {
    const double t = titleHeight();
    const double h = textHeight(*s.text, inner);
    title = tvx::Rect(0, 0, inner, t);
    text = tvx::Rect(0, t + style_.minorSpacing, inner, h);
    stack = tvx::Rect(0, y, inner, t + style_.minorSpacing + h);
    // Leaves y at the start of the next section, spacing included, so the media section can be
    // placed at y directly.
    y += stack.size.height + style_.mainSpacing;
  };
  section(headline_, f.headline, f.headlineTitle, f.headlineText);
  section(body_, f.body, f.bodyTitle, f.bodyText);
  const double t = titleHeight();
  const tvx::Size media = mediaSize(inner);
  f.mediaTitle = tvx::Rect(0, 0, inner, t);
  f.mediaContainer = tvx::Rect(0, t + style_.minorSpacing, inner, media.height);
  f.mediaView = tvx::Rect(0, 0, media.width, media.height);
  f.media = tvx::Rect(0, y, inner, t + style_.minorSpacing + media.height);
  // With titles of 15, minor spacing 4, texts of 24, main spacing 10, media 150 high and a margin
  // of 16, each label section is 43, y is 106, the media section is 169, and the total is 106 +
  // 169 + 32 = 307.
  f.height = y + f.media.size.height + 2 * style_.mainMargin;
  return f;
}

tvx::Size TVXOutOfContextNativeAdView::sizeThatFits(tvx::Size size) const {
  // The height passed in is ignored, and the width comes back unchanged.
  return tvx::Size{size.width, framesForWidth(size.width).height};
}

void TVXOutOfContextNativeAdView::layoutSubviews() {
  TVXNativeAdView::layoutSubviews();
  const tvx::Rect bounds = this->bounds();
  const Frames f = framesForWidth(bounds.size.width);
  const double m = style_.mainMargin;
  // The stack shrinks with the bounds, but the sections keep their full computed heights, so a
  // shorter view cuts them off rather than squeezing them.
  mainStackView_->setFrame(tvx::Rect(m, m, std::max(0.0, bounds.size.width - 2 * m), std::max(0.0, bounds.size.height - 2 * m)));
  headline_.stack->setFrame(f.headline);
  headline_.title->setFrame(f.headlineTitle);
  headline_.text->setFrame(f.headlineText);
  body_.stack->setFrame(f.body);
  body_.title->setFrame(f.bodyTitle);
  body_.text->setFrame(f.bodyText);
  mediaStack_->setFrame(f.media);
  mediaTitle_->setFrame(f.mediaTitle);
  mediaContainer_->setFrame(f.mediaContainer);
  mediaView_->setFrame(f.mediaView);
}
