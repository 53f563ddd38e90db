// The in-app browser's top bar: Done on the left, Refresh or Stop on the right, the page's host
// as title, and a thin progress bar along the bar's bottom edge. Buttons call the handlers set
// for them and do nothing without one. Main thread only; the progress animation's completion
// runs on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/View.h"

class TVXBrowserHeaderView : public tvx::View {
 public:
  static std::shared_ptr<TVXBrowserHeaderView> create();

  void setNavigationBarTitle(const std::string& title);
  // Stop as the right button while loading, Refresh otherwise.
  void setNavigationPageLoadState(bool loading);
  void setDoneButtonHandler(std::function<void()> handler) { doneButtonHandler_ = std::move(handler); }
  void setRefreshButtonHandler(std::function<void()> handler) { refreshButtonHandler_ = std::move(handler); }
  void setStopButtonHandler(std::function<void()> handler) { stopButtonHandler_ = std::move(handler); }

  float progressBarValue() const { return progress_; }
  void setProgressBarToValue(float value, bool animated, std::function<void()> completion);
  void resetProgressBar();

  const std::shared_ptr<tvx::View>& navigationBar() const { return navigationBar_; }
  const std::shared_ptr<tvx::Button>& doneButton() const { return doneButton_; }
  const std::shared_ptr<tvx::Button>& refreshButton() const { return refreshButton_; }
  const std::shared_ptr<tvx::Button>& stopButton() const { return stopButton_; }
  // Refresh or Stop, whichever the bar shows.
  std::shared_ptr<tvx::Button> rightButton() const { return loading_ ? stopButton_ : refreshButton_; }
  const std::shared_ptr<tvx::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<tvx::View>& progressView() const { return progressView_; }

  void layoutSubviews() override;

 private:
  TVXBrowserHeaderView();
  void setUp();
  // A text button whose touch calls the handler member, while the header lives.
  std::shared_ptr<tvx::Button> barButton(const std::string& title, const std::string& accessibilityLabel,
                                         std::function<void()> TVXBrowserHeaderView::*handler);

  std::shared_ptr<tvx::View> progressView_;
  std::shared_ptr<tvx::View> progressFill_;
  std::shared_ptr<tvx::Button> doneButton_;
  std::shared_ptr<tvx::Button> refreshButton_;
  std::shared_ptr<tvx::Button> stopButton_;
  std::shared_ptr<tvx::View> navigationBar_;
  std::shared_ptr<tvx::Label> titleLabel_;
  std::function<void()> doneButtonHandler_;
  std::function<void()> refreshButtonHandler_;
  std::function<void()> stopButtonHandler_;
  float progress_ = 0;
  bool loading_ = false;
};
