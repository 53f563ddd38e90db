// A creative's resize request, parsed and checked: the size and offset of the resized ad
// relative to its banner, where its close area sits, and whether it may leave the window.
// Immutable once made; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/uikit/Geometry.h"

extern const char* const TVXMRAIDResizePropertyWidth;                // "width"
extern const char* const TVXMRAIDResizePropertyHeight;               // "height"
extern const char* const TVXMRAIDResizePropertyOffsetX;              // "offsetX"
extern const char* const TVXMRAIDResizePropertyOffsetY;              // "offsetY"
extern const char* const TVXMRAIDResizePropertyCustomClosePosition;  // "customClosePosition"
extern const char* const TVXMRAIDResizePropertyAllowOffscreen;       // "allowOffscreen"
extern const char* const TVXMRAIDResizePropertyIsCollapsible;        // "collapsible"

// The close positions a creative may name, numbered as TVXCloseButton numbers its positions.
inline constexpr char TVXMRAIDCustomClosePositionStringTopRight[] = "top-right";          // 0
inline constexpr char TVXMRAIDCustomClosePositionStringTopCenter[] = "top-center";        // 1
inline constexpr char TVXMRAIDCustomClosePositionStringTopLeft[] = "top-left";            // 2
inline constexpr char TVXMRAIDCustomClosePositionStringCenter[] = "center";               // 3
inline constexpr char TVXMRAIDCustomClosePositionStringBottomRight[] = "bottom-right";    // 4
inline constexpr char TVXMRAIDCustomClosePositionStringBottomCenter[] = "bottom-center";  // 5
inline constexpr char TVXMRAIDCustomClosePositionStringBottomLeft[] = "bottom-left";      // 6

// The side of the close area of a resized ad, in points.
inline constexpr double TVXMRAIDResizeCloseAreaSide = 50;

class TVXMRAIDResizeProperties : public tvx::Object {
 public:
  // Nil, with an error event, unless width, height, offsetX, offsetY, customClosePosition and
  // allowOffscreen are all present, the four numbers are finite and the size is positive.
  static std::shared_ptr<TVXMRAIDResizeProperties> create(const tvx::Dictionary& parameters);

  // Whether the rectangle under test lies wholly inside `bounds`: the content frame itself, or
  // with offscreen allowed only the close area at `closeButtonPosition` within it.
  static bool isContentFrameValid(const tvx::Rect& contentFrame, const tvx::Rect& bounds, bool allowOffscreen,
                                  long closeButtonPosition);
  // The rectangle moved on each axis by the least that brings it inside `bounds`, leading edge
  // first; its size is kept.
  static tvx::Rect shiftedIntoBounds(const tvx::Rect& rect, const tvx::Rect& bounds);

  bool allowOffscreen() const { return allowOffscreen_; }
  bool isCollapsible() const { return isCollapsible_; }
  // 0 top right, 1 top centre, 2 top left, 3 centre, 4 bottom right, 5 bottom centre, 6 bottom left.
  int64_t customClosePosition() const { return customClosePosition_; }
  tvx::Size size() const { return size_; }
  tvx::Point offset() const { return offset_; }
  std::string description() const override;

 private:
  TVXMRAIDResizeProperties() = default;
  bool allowOffscreen_ = false;
  bool isCollapsible_ = false;
  int64_t customClosePosition_ = 0;
  tvx::Size size_;
  tvx::Point offset_;
};
