// The SDK's built-in button images, drawn once per process into PNG data and turned into a new
// image at scale 2 by each call. Any thread.
#pragma once

#include "platform/uikit/Image.h"

// 54 by 54 pixels: a white arrow pointing left on a transparent ground.
tvx::ImageRef TVXIntrinsicImageBrowserBackButton();
// The same arrow pointing right.
tvx::ImageRef TVXIntrinsicImageBrowserForwardButton();
// By the close_button_color value: 1, a white cross on a black disc at 60 % opacity; 2, a dark
// grey cross on a white disc at 60 %; 3, that cross on an opaque white disc (all 48 by 48
// pixels); any other, 50 by 50, a white cross inside a white ring on an opaque black disc.
tvx::ImageRef TVXIntrinsicImageCloseButtonWithColor(long color);
