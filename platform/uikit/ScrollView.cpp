/*
 * Scrolls by moving the origin of the view's bounds, then tells the delegate if it still exists.
 */
#include "platform/uikit/ScrollView.h"

#include "platform/uikit/MainThreadObject.h"

namespace tvx {

std::shared_ptr<ScrollView> ScrollView::create(const Rect& frame) { return adoptMainThreadObject(new ScrollView(frame)); }

ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

void ScrollView::setContentOffset(Point offset) {
  Rect b = bounds();
  // An unchanged offset sends no callback, so a delegate may set the same offset again without
  // recursing.
  if (b.origin == offset) return;
  b.origin = offset;
  setBounds(b);
  if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

}  // namespace tvx
