/*
 * Copies a window's insets once, then again at each observed change, passing the new value through
 * the main queue helper. The window owns the cache through an attachment, while the cache and its
 * observer refer back only weakly, so neither keeps the other alive in a cycle.
 */
#include "foundation/TVXSafeAreaInsetsCache.h"

#include "foundation/TVXDispatch.h"
#include "platform/foundation/ThreadChecks.h"

namespace {
// Only the address is used, as the attachment's key.
const char kCacheAttachmentKey = 0;
}  // namespace

std::shared_ptr<TVXSafeAreaInsetsCache> TVXSafeAreaInsetsCache::initWithWindow(const tvx::WindowRef& window) {
  TVX_CHECK_MAIN_THREAD();
  auto cache = std::make_shared<TVXSafeAreaInsetsCache>();
  // Without a window the cache keeps default insets and has no observer.
  if (!window) return cache;
  cache->safeAreaInsets_ = window->safeAreaInsets();
  cache->window_ = window;
  std::weak_ptr<TVXSafeAreaInsetsCache> weak = cache;
  cache->observerId_ = window->addValueObserver(tvx::Window::kSafeAreaInsetsKey, [weak] {
    if (auto self = weak.lock()) self->observeValueForKeyPath();
  });
  return cache;
}

void TVXSafeAreaInsetsCache::observeValueForKeyPath() {
  auto window = window_.lock();
  // The new value, boxed as the observation delivers it.
  tvx::Value boxed = window ? tvx::GeometryValue::withEdgeInsets(window->safeAreaInsets()) : tvx::Value();
  auto geometry = boxed.objectAs<tvx::GeometryValue>();
  // Stays at the default if the window is gone or the boxed value is not edge insets.
  tvx::EdgeInsets insets;
  if (geometry && geometry->objCType() == tvx::GeometryValue::kEdgeInsetsType) insets = geometry->edgeInsetsValue();
  // The block may run after the cache is destroyed, so it must not hold a bare `this`.
  std::weak_ptr<TVXSafeAreaInsetsCache> weak = tvx::weakFrom(this);
  TVXDispatchAsyncSafeMainQueue([weak, insets] {
    if (auto self = weak.lock()) self->safeAreaInsets_ = insets;
  });
}

TVXSafeAreaInsetsCache::~TVXSafeAreaInsetsCache() {
  // An id of 0 means that no observer was added.
  if (auto window = window_.lock(); window && observerId_) window->removeValueObserver(observerId_);
}

std::shared_ptr<TVXSafeAreaInsetsCache> TVXSafeAreaInsetsCacheForWindow(const tvx::WindowRef& window) {
  TVX_CHECK_MAIN_THREAD();
  if (!window) return nullptr;
  std::weak_ptr<tvx::Window> weakWindow = window;
  auto attached = window->attachmentOrInsert(&kCacheAttachmentKey, [weakWindow]() -> std::shared_ptr<void> {
    return TVXSafeAreaInsetsCache::initWithWindow(weakWindow.lock());
  });
  return std::static_pointer_cast<TVXSafeAreaInsetsCache>(attached);
}
