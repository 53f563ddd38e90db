// The parking view of consent web views: a tiny, nearly transparent view at the back of the
// main window that follows whichever window becomes key and never takes touches.
// Main thread.
#pragma once

#include <memory>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/View.h"

class CNSMainWindowView : public tvx::View {
 public:
  static std::shared_ptr<CNSMainWindowView> create(const tvx::Rect& frame);
  explicit CNSMainWindowView(const tvx::Rect& frame) : tvx::View(frame) {}
  ~CNSMainWindowView() override;

  void didMoveToWindow() override;
  std::shared_ptr<tvx::View> hitTest(tvx::Point point, const tvx::Event* event) override;
  // Inserts the view at the back of the current main window (nothing without one).
  void moveToMainWindow();

 private:
  tvx::NotificationObserverTokenRef observer_;
  bool moving_ = false;
};

// The shared parking view, created on first use.
std::shared_ptr<CNSMainWindowView> CNSPlaceholderView();
