/*
 * Builds the browser's top bar in code and keeps its title, right button and progress fill in step
 * with the page. setUp() makes and pins the views once. After that two fields drive what changes:
 * loading_ picks the right button through rightButton(), and progress_ gives the fill its width in
 * layoutSubviews(). Changing either field only marks the layout as stale, so the new look appears
 * with the next layout pass. Touches go through the lambda of barButton(), which reads the handler
 * member when the touch comes.
 */
#include "web/TVXBrowserHeaderView.h"

#include <algorithm>

#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/LayoutConstraint.h"
#include "platform/uikit/MainThreadObject.h"

namespace {

// TVXBrowserView gives the header this same height plus the top safe-area inset; the two constants
// have to stay equal, since the bar is pinned both to this height and to the safe area's edges.
constexpr double kBarHeight = 44;
constexpr double kButtonWidth = 64;
// How long the bar takes to move to a new value.
constexpr double kProgressAnimationDuration = 0.25;

}  // namespace

// Takes a pointer to the handler member, not the handler's value: setUp() makes the buttons before
// a caller can set a handler, so a copy taken here would stay empty. The member is looked up at
// each touch, which also lets a handler be replaced later. The header owns the button and the
// button owns the lambda, so the lambda holds the header weakly to avoid a reference cycle.
std::shared_ptr<tvx::Button> TVXBrowserHeaderView::barButton(const std::string& title, const std::string& accessibilityLabel,
                                                             std::function<void()> TVXBrowserHeaderView::*handler) {
  auto button = tvx::Button::create();
  button->setTitle(title);
  button->setAccessibilityLabel(accessibilityLabel);
  button->setTranslatesAutoresizingMaskIntoConstraints(false);
  std::weak_ptr<TVXBrowserHeaderView> weakSelf = tvx::weakFrom(this);
  button->addAction(tvx::kControlEventTouchUpInside, [weakSelf, handler](tvx::Control&) {
    auto self = weakSelf.lock();
    if (self && (*self).*handler) ((*self).*handler)();
  });
  return button;
}

// Set-up is a second step after construction because barButton() asks for a weak reference to this
// object, which needs the shared owner to exist already.
std::shared_ptr<TVXBrowserHeaderView> TVXBrowserHeaderView::create() {
  TVX_CHECK_MAIN_THREAD();
  auto header = tvx::adoptMainThreadObject(new TVXBrowserHeaderView());
  header->setUp();
  return header;
}

TVXBrowserHeaderView::TVXBrowserHeaderView() : tvx::View(tvx::Rect()) {}

void TVXBrowserHeaderView::setUp() {
  doneButton_ = barButton(tvx::setting(tvx::settings::BrowserDoneButtonTitle),
                          tvx::setting(tvx::settings::BrowserHeaderViewDoneButtonAccessibilityLabel),
                          &TVXBrowserHeaderView::doneButtonHandler_);
  refreshButton_ = barButton("Refresh", tvx::setting(tvx::settings::BrowserHeaderViewRefreshButtonAccessibilityLabel),
                             &TVXBrowserHeaderView::refreshButtonHandler_);
  stopButton_ = barButton("Stop", tvx::setting(tvx::settings::BrowserHeaderViewStopButtonAccessibilityLabel),
                          &TVXBrowserHeaderView::stopButtonHandler_);
  titleLabel_ = tvx::Label::create();
  titleLabel_->setTextAlignment(tvx::Label::TextAlignment::Center);
  titleLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);

  // Only Refresh goes onto the bar here, matching loading_, which starts false.
  // setNavigationPageLoadState() relies on the button named by rightButton() being the one on the
  // bar.
  navigationBar_ = tvx::View::create();
  navigationBar_->setBackgroundColor(tvx::Color::whiteColor());
  navigationBar_->setTranslatesAutoresizingMaskIntoConstraints(false);
  addSubview(navigationBar_);
  navigationBar_->addSubview(doneButton_);
  navigationBar_->addSubview(titleLabel_);
  navigationBar_->addSubview(refreshButton_);

  progressView_ = tvx::View::create();
  progressView_->setAccessibilityLabel(tvx::setting(tvx::settings::BrowserHeaderViewProgressViewAccessibilityLabel));
  progressView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The fill has no constraints and keeps its autoresizing default: layoutSubviews() sets its
  // frame by hand, from progress_.
  progressFill_ = tvx::View::create();
  progressFill_->setBackgroundColor(tvx::Color::fromRGBA(0, 0.48, 1));
  progressView_->addSubview(progressFill_);
  navigationBar_->addSubview(progressView_);

  auto guide = safeAreaLayoutGuide();
  const double barHeight = tvx::setting(tvx::settings::BrowserProgressBarHeight);
  auto bar = navigationBar_;
  tvx::LayoutConstraint::activateConstraints({
      bar->topAnchor().constraintEqualToAnchor(guide->topAnchor()),
      bar->bottomAnchor().constraintEqualToAnchor(guide->bottomAnchor()),
      bar->leadingAnchor().constraintEqualToAnchor(leadingAnchor()),
      bar->trailingAnchor().constraintEqualToAnchor(trailingAnchor()),
      bar->heightAnchor().constraintEqualToConstant(kBarHeight),
      doneButton_->leadingAnchor().constraintEqualToAnchor(bar->leadingAnchor()),
      doneButton_->topAnchor().constraintEqualToAnchor(bar->topAnchor()),
      doneButton_->widthAnchor().constraintEqualToConstant(kButtonWidth),
      doneButton_->heightAnchor().constraintEqualToConstant(kBarHeight),
      titleLabel_->centerXAnchor().constraintEqualToAnchor(bar->centerXAnchor()),
      titleLabel_->topAnchor().constraintEqualToAnchor(bar->topAnchor()),
      titleLabel_->heightAnchor().constraintEqualToConstant(kBarHeight),
      progressView_->leadingAnchor().constraintEqualToAnchor(bar->leadingAnchor()),
      progressView_->trailingAnchor().constraintEqualToAnchor(bar->trailingAnchor()),
      progressView_->bottomAnchor().constraintEqualToAnchor(bar->bottomAnchor()),
      progressView_->heightAnchor().constraintEqualToConstant(barHeight),
  });
  for (const auto& button : {refreshButton_, stopButton_}) {
    // Constraints between items of different hierarchies stay inactive until both are in one:
    // the right button that is off the bar keeps its place ready.
    tvx::LayoutConstraint::activateConstraints({
        button->trailingAnchor().constraintEqualToAnchor(bar->trailingAnchor()),
        button->topAnchor().constraintEqualToAnchor(bar->topAnchor()),
        button->widthAnchor().constraintEqualToConstant(kButtonWidth),
        button->heightAnchor().constraintEqualToConstant(kBarHeight),
    });
  }
}

// The fill covers the progress_ share of the track from its left edge: with a track 320 wide and
// progress_ at 0.25, it is 80 wide.
void TVXBrowserHeaderView::layoutSubviews() {
  tvx::Rect track = progressView_->bounds();
  progressFill_->setFrame(tvx::Rect(0, 0, track.size.width * progress_, track.size.height));
}

void TVXBrowserHeaderView::setNavigationBarTitle(const std::string& title) { titleLabel_->setText(title); }

// A repeated state returns early, so the button is not taken off and put back for each refresh of
// the header. The old button must be fetched before loading_ changes, because rightButton() reads
// that flag and would then name the new one.
void TVXBrowserHeaderView::setNavigationPageLoadState(bool loading) {
  TVX_CHECK_MAIN_THREAD();
  if (loading == loading_) return;
  auto previous = rightButton();
  loading_ = loading;
  previous->removeFromSuperview();
  navigationBar_->addSubview(rightButton());
  navigationBar_->setNeedsLayout();
}

// Values outside 0 to 1 are clamped, so 1.2 is kept as 1 and the fill never runs past its track.
// The first block captures by reference and so depends on being run before this call returns; the
// completion may come later and is moved into its own block. An empty completion is allowed.
void TVXBrowserHeaderView::setProgressBarToValue(float value, bool animated, std::function<void()> completion) {
  TVX_CHECK_MAIN_THREAD();
  tvx::View::animateWithDuration(
      animated ? kProgressAnimationDuration : 0,
      [&] {
        progress_ = std::clamp(value, 0.0f, 1.0f);
        setNeedsLayout();
      },
      [completion = std::move(completion)](bool) {
        if (completion) completion();
      });
}

// Goes back to empty without an animation block, so a finished bar does not slide backwards.
void TVXBrowserHeaderView::resetProgressBar() {
  TVX_CHECK_MAIN_THREAD();
  progress_ = 0;
  setNeedsLayout();
}
