// The in-app browser's bottom toolbar: Back, Forward and Share, spread evenly. Back and Forward
// start disabled; a button calls the handler set for it and does nothing without one. Main
// thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/View.h"

class TVXBrowserFooterView : public tvx::View {
 public:
  static std::shared_ptr<TVXBrowserFooterView> create();

  void setBackButtonEnabled(bool enabled) { backButton_->setEnabled(enabled); }
  void setForwardButtonEnabled(bool enabled) { forwardButton_->setEnabled(enabled); }
  void setBackButtonHandler(std::function<void()> handler) { backButtonHandler_ = std::move(handler); }
  void setForwardButtonHandler(std::function<void()> handler) { forwardButtonHandler_ = std::move(handler); }
  void setShareButtonHandler(std::function<void()> handler) { shareButtonHandler_ = std::move(handler); }

  const std::shared_ptr<tvx::Button>& backButton() const { return backButton_; }
  const std::shared_ptr<tvx::Button>& forwardButton() const { return forwardButton_; }
  const std::shared_ptr<tvx::Button>& shareButton() const { return shareButton_; }
  const std::shared_ptr<tvx::View>& toolbar() const { return toolbar_; }

  // A plain image button of the width whose touch calls the handler member `action`, while the
  // footer lives.
  std::shared_ptr<tvx::Button> buttonWithImage(const tvx::ImageRef& image, const std::string& name, double width,
                                               bool enabled, std::function<void()> TVXBrowserFooterView::*action);

  void layoutSubviews() override;

 private:
  TVXBrowserFooterView();
  void setUp();

  std::shared_ptr<tvx::Button> backButton_;
  std::shared_ptr<tvx::Button> forwardButton_;
  std::function<void()> backButtonHandler_;
  std::function<void()> forwardButtonHandler_;
  std::function<void()> shareButtonHandler_;
  std::shared_ptr<tvx::Button> shareButton_;
  std::shared_ptr<tvx::View> toolbar_;
};
