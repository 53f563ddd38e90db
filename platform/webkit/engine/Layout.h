// The block layout's tree walk, as a host function of the DOM script. Content thread.
// Internal to platform/webkit/engine.
#pragma once

#include "platform/webkit/engine/Engine.h"

namespace tvx::engine {

// native.layout(root, width, index, styleOf, elementPrototype, textPrototype): lays out the
// element `root` and its subtree in a viewport `width` wide. Each element laid out gets the
// next index in the Map `index`; the array returned holds its x, y, width and height at
// 4 * index. Elements and text nodes are the objects of this realm that inherit from the two
// prototypes; anything else in a `_children` list is passed over. `styleOf(element)` gives
// the layout style of an element with a style object: {display, pos, left, top, width,
// height}, the lengths numbers or null; a style attribute's text is read here.
bool nativeLayout(JSContext* cx, unsigned argc, JS::Value* vp);

}  // namespace tvx::engine
