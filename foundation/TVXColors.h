// Colours from RGB values and hexadecimal text, and their packed RGBA form. Plain functions; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/uikit/Color.h"

// Red from bits 16-23, green 8-15, blue 0-7 (each / 255), with the alpha.
tvx::Color TVXColorWith24BitRGBValueAndAlpha(uint32_t rgb, double alpha);
// One hexadecimal number (white space, line breaks and "#" skipped before it; an optional "0x"),
// its low 24 bits with alpha 1. None for nil, empty or digit-less text. "#fff" is 0x000FFF.
std::optional<tvx::Color> TVXColorWith24BitRGBHexString(std::optional<std::string_view> string);
// 0xRRGGBBAA, each component times 255 and truncated (components are clamped to 0...1).
uint32_t TVX32BitRGBAValueWithColor(const tvx::Color& color);
