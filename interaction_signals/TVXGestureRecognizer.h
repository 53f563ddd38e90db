// The gesture recognizer that the SDK attaches to ad views to record touches for the
// interaction signals. It never recognises a gesture (it fails when a touch ends), so it does
// not compete with the view's own recognizers or touch handling. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/uikit/GestureRecognizer.h"

// The recognizer's touch state: 29 words in the platform's layout.
struct TVXGestureInfo {
  int32_t began;          // 0: touches begun
  int32_t moves;          // 1: move events of the current touch
  int32_t ended;          // 2: touches ended
  int32_t cancellations;  // 3
  double beginTimestamp;  // 4-5: event time in seconds; 0 when not set
  double sumA;            // 6-7: sum of the major radius over the moves
  double lastA;           // 8-9
  double sumB;            // 10-11: sum of the force over the moves
  double lastB;           // 12-13
  int32_t record[14];     // 14-27: touch record (SignalTouchTracking.h)
  int32_t unused;         // 28
};
static_assert(offsetof(TVXGestureInfo, beginTimestamp) == 4 * 4);
static_assert(offsetof(TVXGestureInfo, record) == 14 * 4);
static_assert(offsetof(TVXGestureInfo, unused) == 28 * 4);

class TVXGestureRecognizer : public tvx::GestureRecognizer {
 public:
  TVXGestureRecognizer();

  TVXGestureInfo* gestureInfo() { return &_gestureInfo; }

  void touchesBegan(const tvx::TouchSet& touches, const tvx::Event* event) override;
  void touchesMoved(const tvx::TouchSet& touches, const tvx::Event* event) override;
  void touchesEnded(const tvx::TouchSet& touches, const tvx::Event* event) override;
  void touchesCancelled(const tvx::TouchSet& touches, const tvx::Event* event) override;

 private:
  void finish(const std::shared_ptr<tvx::View>& view, const tvx::Touch& touch, const tvx::Event* event);

  TVXGestureInfo _gestureInfo;
};
