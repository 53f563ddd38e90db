/*
 * Constructs the view and hands its ownership to the main-thread adoption helper.
 */
#include "TavrixMobileAds/TVXNativeTemplateView.h"

#include "platform/uikit/MainThreadObject.h"

std::shared_ptr<TVXNativeTemplateView> TVXNativeTemplateView::create(const tvx::Rect& frame) {
  return tvx::adoptMainThreadObject(new TVXNativeTemplateView(frame));
}
