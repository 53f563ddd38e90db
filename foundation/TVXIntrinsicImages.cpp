/*
 * Draws the browser arrows and the close button in code and keeps them as PNG bytes. The bytes are
 * made on the first call of each function and kept in function statics, whose initialisation C++
 * makes safe across threads. Each later call only builds an image from them.
 */
#include "foundation/TVXIntrinsicImages.h"

#include <array>

#include "platform/uikit/BitmapContext.h"

namespace {

// Pixels per point: the 54-pixel arrows measure 27 points, the close buttons 25 or 24. The scale
// is given both when encoding and when loading.
constexpr double kImageScale = 2;

tvx::Data arrowPNG(bool pointsLeft) {
  constexpr double s = 54;
  tvx::BitmapContext context(54, 54);
  // Mirrors the horizontal positions for the right arrow: the tip at 0.25 lies at 13.5 pixels
  // pointing left and at 40.5 pointing right.
  auto x = [&](double fraction) { return pointsLeft ? fraction * s : (1 - fraction) * s; };
  const tvx::Color white = tvx::Color::whiteColor();
  const double width = s * 0.07;
  const tvx::Point tip{x(0.25), s / 2};
  context.strokeLine(tip, tvx::Point{x(0.75), s / 2}, width, white);
  context.strokeLine(tip, tvx::Point{x(0.45), s * 0.3}, width, white);
  context.strokeLine(tip, tvx::Point{x(0.45), s * 0.7}, width, white);
  return context.makeImage(kImageScale)->pngData();
}

// A cross over a disc; the default look adds a ring.
tvx::Data closePNG(long color) {
  // Must accept the same range as the index choice in TVXIntrinsicImageCloseButtonWithColor, where
  // other values share entry 0.
  bool defaultLook = color < 1 || color > 3;
  const double s = defaultLook ? 50 : 48;
  tvx::BitmapContext context(static_cast<size_t>(s), static_cast<size_t>(s));
  const tvx::Point c{s / 2, s / 2};
  const tvx::Color darkGrey = tvx::Color::fromRGBA8(32, 33, 36);
  tvx::Color disc = tvx::Color::black();
  tvx::Color cross = tvx::Color::whiteColor();
  if (color == 1) disc = tvx::Color::black().withAlpha(0.6);
  if (color == 2) disc = tvx::Color::whiteColor().withAlpha(0.6);
  if (color == 3) disc = tvx::Color::whiteColor();
  if (color == 2 || color == 3) cross = darkGrey;
  // The disc is painted first, or it would cover the ring and the cross.
  context.fillCircle(c, s / 2, disc);
  // At 50 pixels the ring has radius 19 and width 2.5, so it clears the cross, whose arms end
  // about 12 pixels from the centre.
  if (defaultLook) context.strokeCircle(c, s / 2 - s * 0.12, s * 0.05, tvx::Color::whiteColor());
  const double arm = s * 0.17, width = s * 0.08;
  context.strokeLine(tvx::Point{c.x - arm, c.y - arm}, tvx::Point{c.x + arm, c.y + arm}, width, cross);
  context.strokeLine(tvx::Point{c.x - arm, c.y + arm}, tvx::Point{c.x + arm, c.y - arm}, width, cross);
  return context.makeImage(kImageScale)->pngData();
}

}  // namespace

tvx::ImageRef TVXIntrinsicImageBrowserBackButton() {
  static const tvx::Data png = arrowPNG(true);
  return tvx::Image::imageWithData(png, kImageScale);
}

tvx::ImageRef TVXIntrinsicImageBrowserForwardButton() {
  static const tvx::Data png = arrowPNG(false);
  return tvx::Image::imageWithData(png, kImageScale);
}

tvx::ImageRef TVXIntrinsicImageCloseButtonWithColor(long color) {
  // The first call draws all four looks, whichever colour it asks for.
  static const std::array<tvx::Data, 4> pngs = {closePNG(0), closePNG(1), closePNG(2), closePNG(3)};
  size_t index = color >= 1 && color <= 3 ? static_cast<size_t>(color) : 0;
  return tvx::Image::imageWithData(pngs[index], kImageScale);
}
