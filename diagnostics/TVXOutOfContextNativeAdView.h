// The out-of-context tester's native ad view: a bordered, rounded box whose main stack holds
// three titled sections (headline, body, media), styled by the ooct_native_ad_view_* settings,
// read when the view is built. The platform has no stack views or inequality constraints, so
// the view lays its sections out itself: top to bottom at its width, each label at the height
// of its text within its line count (never below the text's height at the smallest scale),
// the media between the minimum and maximum size and no wider than the view, at the media's
// aspect ratio where it has one (the size bounds win over it), else square at the minimum
// size. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "TavrixMobileAds/TVXMediaView.h"
#include "TavrixMobileAds/TVXNativeAd.h"
#include "TavrixMobileAds/TVXNativeAdView.h"
#include "platform/uikit/Label.h"

class TVXOutOfContextNativeAdView : public TVXNativeAdView {
 public:
  // Builds the sections and registers them as the headline, body and media views; the ad is
  // bound later with setNativeAd.
  static std::shared_ptr<TVXOutOfContextNativeAdView> create(const std::shared_ptr<TVXNativeAd>& nativeAd);

  const std::shared_ptr<TVXNativeAd>& nativeAdProvider() const { return nativeAdProvider_; }
  const tvx::ViewRef& mainStackView() const { return mainStackView_; }
  const std::shared_ptr<tvx::Label>& headlineTextLabel() const { return headline_.text; }
  const std::shared_ptr<tvx::Label>& bodyTextLabel() const { return body_.text; }
  const std::shared_ptr<TVXMediaView>& mediaView() const { return mediaView_; }
  const tvx::ViewRef& mediaContainerView() const { return mediaContainer_; }
  double borderWidth() const { return style_.borderWidth; }
  double cornerRadius() const { return style_.cornerRadius; }

  // The height that shows every section at that width.
  tvx::Size sizeThatFits(tvx::Size size) const override;
  void layoutSubviews() override;

 private:
  struct Style {
    double borderWidth, cornerRadius, mainSpacing, minorSpacing, mainMargin;
    double titleFontSize, textFontSize, minimumScaleFactor, mediaMinimumSize, mediaMaximumSize;
    int64_t headlineLines, bodyLines;
    std::string headlineTitle, bodyTitle, mediaTitle, textWhenEmpty;
  };
  // A label section: a title over a text.
  struct LabelSection {
    tvx::ViewRef stack;
    std::shared_ptr<tvx::Label> title;
    std::shared_ptr<tvx::Label> text;
  };
  struct Frames {
    tvx::Rect headline, headlineTitle, headlineText, body, bodyTitle, bodyText, media, mediaTitle, mediaContainer, mediaView;
    double height;
  };

  explicit TVXOutOfContextNativeAdView(std::shared_ptr<TVXNativeAd> nativeAd);
  void setUp();
  void setUpMainStackView();
  void addHeadlineStackViewInStackView(const tvx::ViewRef& stackView);
  void addBodyStackViewInStackView(const tvx::ViewRef& stackView);
  void addMediaStackViewInStackView(const tvx::ViewRef& stackView);
  LabelSection generateLabelStackViewWithTitleTextTextNumberOfLines(const std::string& title, const std::string& text,
                                                                    int64_t numberOfLines);
  std::shared_ptr<tvx::Label> addTitleLabelInStackView(const tvx::ViewRef& stackView, const std::string& title);
  std::shared_ptr<tvx::Label> addTextLabelInStackView(const tvx::ViewRef& stackView, const std::string& text,
                                                      int64_t numberOfLines);
  double titleHeight() const;
  double textHeight(const tvx::Label& label, double width) const;
  tvx::Size mediaSize(double width) const;
  Frames framesForWidth(double width) const;

  std::shared_ptr<TVXNativeAd> nativeAdProvider_;
  Style style_{};
  tvx::ViewRef mainStackView_;
  LabelSection headline_, body_;
  tvx::ViewRef mediaStack_;
  std::shared_ptr<tvx::Label> mediaTitle_;
  tvx::ViewRef mediaContainer_;
  std::shared_ptr<TVXMediaView> mediaView_;
};
