#include "platform/uikit/ScrollView.h"

namespace tvx {

ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

void ScrollView::setContentOffset(Point offset) {
  Rect b = bounds();
  if (b.origin == offset) return;
  b.origin = offset;
  setBounds(b);
  if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

}  // namespace tvx
