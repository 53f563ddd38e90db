/*
 * Converts between 24-bit RGB numbers, hexadecimal text and colour components. Text is parsed to a
 * number first and then takes the integer route, so both share one channel layout; packing goes
 * the other way.
 */
#include "foundation/TVXColors.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Hex.h"

tvx::Color TVXColorWith24BitRGBValueAndAlpha(uint32_t rgb, double alpha) {
  return tvx::Color{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

std::optional<tvx::Color> TVXColorWith24BitRGBHexString(std::optional<std::string_view> string) {
  if (!string || string->empty()) return std::nullopt;
  const std::string_view text = *string;
  size_t i = 0;
  auto skippable = [](char c) { return c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < text.size() && skippable(text[i])) ++i;
  // The prefix is consumed when a digit follows it. A bare "0x" therefore reads as the number 0
  // and gives black.
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      tvx::hexDigitValue(text[i + 2]) >= 0) {
    i += 2;
  }
  uint64_t value = 0;
  bool any = false;
  for (; i < text.size() && tvx::hexDigitValue(text[i]) >= 0; ++i) {
    any = true;
    // Saturates so that long input cannot wrap: 123456789 stops at 0xFFFFFFFF, whose low 24 bits
    // are white.
    value = std::min<uint64_t>((value << 4) | static_cast<uint64_t>(tvx::hexDigitValue(text[i])), UINT32_MAX);
  }
  if (!any) return std::nullopt;
  return TVXColorWith24BitRGBValueAndAlpha(static_cast<uint32_t>(value) & 0xFFFFFF, 1);
}

uint32_t TVX32BitRGBAValueWithColor(const tvx::Color& color) {
  auto byte = [](double component) {
    // std::clamp lets NaN through, and converting NaN to an integer is undefined.
    if (std::isnan(component)) return 0u;
    return static_cast<uint32_t>(std::clamp(component, 0.0, 1.0) * 255);
  };
  return byte(color.red) << 24 | byte(color.green) << 16 | byte(color.blue) << 8 | byte(color.alpha);
}
