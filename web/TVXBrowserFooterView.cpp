/*
 * Builds a browser toolbar with Back, Forward and Share buttons and spreads them evenly across its
 * width. Each button is tied to one of the footer's handler fields, which is read when the button
 * is tapped. Constraints place the toolbar within the footer, while layoutSubviews sets the
 * buttons' frames by hand from the widths they were created with.
 */
#include "web/TVXBrowserFooterView.h"

#include <algorithm>

#include "foundation/TVXIntrinsicImages.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/LayoutConstraint.h"
#include "platform/uikit/MainThreadObject.h"
#include "platform/uikit/Screen.h"

namespace {
// Used for the buttons' initial frames and for the toolbar's height constraint.
constexpr double kToolbarHeight = 44;
constexpr double kShareButtonWidth = 44;
}  // namespace

std::shared_ptr<TVXBrowserFooterView> TVXBrowserFooterView::create() {
  TVX_CHECK_MAIN_THREAD();
  auto footer = tvx::adoptMainThreadObject(new TVXBrowserFooterView());
  // Kept out of the constructor because the buttons take a weak reference to the footer, which
  // needs the shared owner that exists only after adoption.
  footer->setUp();
  return footer;
}

TVXBrowserFooterView::TVXBrowserFooterView() : tvx::View(tvx::Rect()) {}

// The action is a pointer to a member, not a copy of the handler, so a handler set or replaced
// after setUp is the one that a tap runs.
std::shared_ptr<tvx::Button> TVXBrowserFooterView::buttonWithImage(const tvx::ImageRef& image, const std::string& name,
                                                                   double width, bool enabled,
                                                                   std::function<void()> TVXBrowserFooterView::*action) {
  auto button = tvx::Button::create(tvx::Rect(0, 0, width, kToolbarHeight));
  if (image) button->setImage(image);
  button->setAccessibilityLabel(name);
  button->setEnabled(enabled);
  std::weak_ptr<TVXBrowserFooterView> weakSelf = tvx::weakFrom(this);
  button->addAction(tvx::kControlEventTouchUpInside, [weakSelf, action](tvx::Control& sender) {
    auto self = weakSelf.lock();
    // Calling an empty std::function would throw, so a tap with no handler set is ignored.
    if (self && sender.isEnabled() && (*self).*action) ((*self).*action)();
  });
  return button;
}

void TVXBrowserFooterView::setUp() {
  const double iconWidth = tvx::setting(tvx::settings::BrowserToolbarIconWidth);
  // Back and Forward start disabled, and a tap on them does nothing until they are enabled; Share
  // is usable from the start.
  backButton_ = buttonWithImage(TVXIntrinsicImageBrowserBackButton(),
                                tvx::setting(tvx::settings::BrowserFooterViewBackButtonAccessibilityLabel), iconWidth, false,
                                &TVXBrowserFooterView::backButtonHandler_);
  forwardButton_ = buttonWithImage(TVXIntrinsicImageBrowserForwardButton(),
                                   tvx::setting(tvx::settings::BrowserFooterViewForwardButtonAccessibilityLabel), iconWidth,
                                   false, &TVXBrowserFooterView::forwardButtonHandler_);
  // With no image passed, the title set below is what this button shows, at a fixed width instead
  // of the icon setting.
  shareButton_ = buttonWithImage(nullptr, tvx::setting(tvx::settings::BrowserFooterViewShareButtonAccessibilityLabel),
                                 kShareButtonWidth, true, &TVXBrowserFooterView::shareButtonHandler_);
  shareButton_->setTitle("Share");

  toolbar_ = tvx::View::create(tvx::Rect(0, 0, tvx::Screen::mainScreen()->bounds().size.width, kToolbarHeight));
  toolbar_->setBackgroundColor(tvx::Color::whiteColor());
  // Without this, the autoresizing mask would add constraints of its own that conflict with those
  // activated below.
  toolbar_->setTranslatesAutoresizingMaskIntoConstraints(false);
  addSubview(toolbar_);
  for (const auto& button : {backButton_, forwardButton_, shareButton_}) toolbar_->addSubview(button);

  auto guide = safeAreaLayoutGuide();
  // Top and bottom follow the safe area but the sides follow the footer itself, so the bar spans
  // the full width. The fixed height also determines the footer's: with a bottom inset of 34 and
  // none at the top, it is 44 + 34 = 78.
  tvx::LayoutConstraint::activateConstraints({
      toolbar_->topAnchor().constraintEqualToAnchor(guide->topAnchor()),
      toolbar_->bottomAnchor().constraintEqualToAnchor(guide->bottomAnchor()),
      toolbar_->leadingAnchor().constraintEqualToAnchor(leadingAnchor()),
      toolbar_->trailingAnchor().constraintEqualToAnchor(trailingAnchor()),
      toolbar_->heightAnchor().constraintEqualToConstant(kToolbarHeight),
  });
}

// With a toolbar 320 wide and icons 40 wide, the buttons use 40 + 40 + 44 = 124, so each of the
// four gaps is (320 - 124) / 4 = 49. Back then starts at 49, Forward at 138 and Share at 227,
// which ends at 271 and leaves 49.
void TVXBrowserFooterView::layoutSubviews() {
  // Flexible space, Back, flexible space, Forward, flexible space, Share, flexible space.
  const tvx::Rect bounds = toolbar_->bounds();
  double used = 0;
  for (const auto& button : {backButton_, forwardButton_, shareButton_}) used += button->bounds().size.width;
  // On a bar narrower than its buttons the gap is 0 instead of negative, so the buttons sit side
  // by side and run past the trailing edge without overlapping.
  const double space = std::max(0.0, (bounds.size.width - used) / 4);
  double x = space;
  for (const auto& button : {backButton_, forwardButton_, shareButton_}) {
    const double width = button->bounds().size.width;
    // The width is written back unchanged, so repeated layouts start from the same sizes and give
    // the same result.
    button->setFrame(tvx::Rect(x, 0, width, bounds.size.height));
    x += width + space;
  }
}
