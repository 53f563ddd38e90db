// An RGBA colour with components in 0...1. Plain value; any thread.
#pragma once

#include <cstdint>

namespace tvx {

// The factories store components as given, without clamping, and a default-constructed colour is
// opaque black.
struct Color {
  double red = 0, green = 0, blue = 0, alpha = 1;

  static Color fromRGBA(double r, double g, double b, double a = 1) { return Color{r, g, b, a}; }
  // Divides by 255.0 so that 255 becomes exactly 1 and 51 becomes 0.2; integer division would turn
  // 51 into 0.
  static Color fromRGBA8(uint8_t r, uint8_t g, uint8_t b, double a = 1) {
    return Color{r / 255.0, g / 255.0, b / 255.0, a};
  }
  static Color white(double white, double a = 1) { return Color{white, white, white, a}; }
  static Color black() { return Color{0, 0, 0, 1}; }
  static Color whiteColor() { return Color{1, 1, 1, 1}; }
  static Color clear() { return Color{0, 0, 0, 0}; }

  Color withAlpha(double a) const { return Color{red, green, blue, a}; }
  bool operator==(const Color&) const = default;
};

}  // namespace tvx
