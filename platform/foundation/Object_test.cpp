/*
 * Checks when a plain object releases its attachments and which value observers a change calls.
 */
#include "platform/foundation/Object.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

// Sets the caller's bool when destroyed, which makes the release of an attachment visible.
struct Flag {
  explicit Flag(bool* destroyed) : destroyed(destroyed) {}
  ~Flag() { *destroyed = true; }
  bool* destroyed;
};

TEST(ObjectTest, AttachmentsLiveUntilReplacedOrTheOwnerEnds) {
  static const char key = 0, other = 0;
  bool first = false, second = false;
  auto object = std::make_shared<Object>();
  object->setAttachment(&key, std::make_shared<Flag>(&first));
  EXPECT_EQ(object->attachment(&other), nullptr);
  object->setAttachment(&key, std::make_shared<Flag>(&second));
  EXPECT_TRUE(first);
  // The key is taken, so the maker does not run and the second Flag comes back.
  auto same = object->attachmentOrInsert(&key, [] { return std::make_shared<int>(1); });
  EXPECT_EQ(same, object->attachment(&key));
  // This reference would otherwise keep the Flag alive after the object ends.
  same.reset();
  EXPECT_FALSE(second);
  object.reset();
  EXPECT_TRUE(second);
}

TEST(ObjectTest, ValueObserversAreCalledPerKeyUntilRemoved) {
  Object object;
  int a = 0, b = 0;
  auto idA = object.addValueObserver("a", [&] { ++a; });
  object.addValueObserver("b", [&] { ++b; });
  EXPECT_EQ(object.addValueObserver("a", nullptr), 0u);
  object.didChangeValueForKey("a");
  // The later change of "a" must leave its count at 1, while "b" stays observed.
  object.removeValueObserver(idA);
  object.didChangeValueForKey("a");
  object.didChangeValueForKey("b");
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
}

}  // namespace
}  // namespace tvx
