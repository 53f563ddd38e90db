// Records when the user last touched an ad view (for the touch signal). It never recognises a
// gesture (it fails when a touch ends), so it takes no touches from other recognisers. Times
// come from the shared clock. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "platform/uikit/GestureRecognizer.h"

class TVXTouchGestureRecognizer : public tvx::GestureRecognizer {
 public:
  static std::shared_ptr<TVXTouchGestureRecognizer> create();

  // Seconds since 1970 (the shared clock); nil until the first touch.
  std::optional<double> lastTouchTimestamp() const { return lastTouchTimestamp_; }
  std::optional<double> lastTouchBeginTimestamp() const { return lastTouchBeginTimestamp_; }

  void touchesBegan(const tvx::TouchSet& touches, const tvx::Event* event) override;
  void touchesMoved(const tvx::TouchSet& touches, const tvx::Event* event) override;
  void touchesEnded(const tvx::TouchSet& touches, const tvx::Event* event) override;
  void touchesCancelled(const tvx::TouchSet& touches, const tvx::Event* event) override;

 private:
  TVXTouchGestureRecognizer() = default;
  std::optional<double> lastTouchTimestamp_;
  std::optional<double> lastTouchBeginTimestamp_;
};
