/*
 * Checks that a window gives the same cache on each request, that the cache follows the window's
 * insets, and that it lives as long as the window.
 */
#include "foundation/TVXSafeAreaInsetsCache.h"

#include "testing/PlatformTest.h"

namespace {

class TVXSafeAreaInsetsCacheTest : public tvx::testing::PlatformTest {};

TEST_F(TVXSafeAreaInsetsCacheTest, OneCachePerWindowFollowingItsInsets) {
  auto window = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
  window->setSafeAreaInsetsForTesting(tvx::EdgeInsets{47, 0, 34, 0});
  auto cache = TVXSafeAreaInsetsCacheForWindow(window);
  ASSERT_TRUE(cache);
  EXPECT_EQ(TVXSafeAreaInsetsCacheForWindow(window), cache);
  EXPECT_EQ(cache->safeAreaInsets(), (tvx::EdgeInsets{47, 0, 34, 0}));
  // The temporary window ends with this statement, but `other` keeps its cache alive, so the
  // comparison is between two live objects.
  auto other = TVXSafeAreaInsetsCacheForWindow(tvx::Window::create(tvx::Rect(0, 0, 1, 1)));
  EXPECT_NE(other, cache);
  EXPECT_EQ(TVXSafeAreaInsetsCacheForWindow(nullptr), nullptr);

  window->setSafeAreaInsetsForTesting(tvx::EdgeInsets{0, 47, 21, 47});
  EXPECT_EQ(cache->safeAreaInsets(), (tvx::EdgeInsets{0, 47, 21, 47}));  // written at once on the main thread

  // The window keeps its cache; the cache does not keep the window.
  std::weak_ptr<TVXSafeAreaInsetsCache> weakCache = cache;
  cache.reset();
  // The test has dropped its own reference, so only the window's attachment can hold the cache
  // here.
  EXPECT_FALSE(weakCache.expired());
  window.reset();
  EXPECT_TRUE(weakCache.expired());
}

}  // namespace
