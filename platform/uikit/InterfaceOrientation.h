// Interface orientations and orientation masks, with the platform's values: the mask of an
// orientation is 1 shifted left by its value. Plain values; any thread.
#pragma once

namespace tvx {

using InterfaceOrientation = long;
// Shifting 1 by this value gives bit 0, which none of the masks below contains.
constexpr InterfaceOrientation kInterfaceOrientationUnknown = 0;
constexpr InterfaceOrientation kInterfaceOrientationPortrait = 1;
constexpr InterfaceOrientation kInterfaceOrientationPortraitUpsideDown = 2;
constexpr InterfaceOrientation kInterfaceOrientationLandscapeRight = 3;
constexpr InterfaceOrientation kInterfaceOrientationLandscapeLeft = 4;

using InterfaceOrientationMask = unsigned long;
constexpr InterfaceOrientationMask kInterfaceOrientationMaskPortrait = 1ul << 1;
constexpr InterfaceOrientationMask kInterfaceOrientationMaskPortraitUpsideDown = 1ul << 2;
constexpr InterfaceOrientationMask kInterfaceOrientationMaskLandscapeRight = 1ul << 3;
constexpr InterfaceOrientationMask kInterfaceOrientationMaskLandscapeLeft = 1ul << 4;
// 8 + 16 = 24, so a mask test against it matches either landscape side.
constexpr InterfaceOrientationMask kInterfaceOrientationMaskLandscape = (1ul << 3) | (1ul << 4);
// 2 + 4 + 8 + 16, the four known orientations without bit 0.
constexpr InterfaceOrientationMask kInterfaceOrientationMaskAll = 30;
// 30 less the 4 of upside down, which leaves 2 + 8 + 16.
constexpr InterfaceOrientationMask kInterfaceOrientationMaskAllButUpsideDown = 26;

// Unknown is neither landscape nor portrait, so a false result here does not mean portrait;
// callers that care need both tests.
constexpr bool interfaceOrientationIsLandscape(InterfaceOrientation o) {
  return o == kInterfaceOrientationLandscapeLeft || o == kInterfaceOrientationLandscapeRight;
}
constexpr bool interfaceOrientationIsPortrait(InterfaceOrientation o) {
  return o == kInterfaceOrientationPortrait || o == kInterfaceOrientationPortraitUpsideDown;
}

}  // namespace tvx
