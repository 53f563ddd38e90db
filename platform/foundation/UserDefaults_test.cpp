#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "testing/PlatformTest.h"

namespace tvx {
namespace {

using UserDefaultsTest = testing::PlatformTest;

TEST_F(UserDefaultsTest, InstancesOfOneSuiteShareStateAndARelaunchReadsTheFile) {
  auto a = UserDefaults::create("__tvxs__");
  auto b = UserDefaults::create("__tvxs__");
  ASSERT_TRUE(a && b);
  a->setObject("v1", "s");
  a->setInteger(42, "i");
  a->setBool(true, "flag");
  a->setDouble(2.5, "d");
  a->setObject(Value::dictionary({{"list", Value::array({1, "two", false})}}), "dict");
  a->setObject(Data::fromString(std::string("\0\x01\xff", 3)), "bytes");
  a->setObject(Date::fromTimeIntervalSince1970(1700000000.25), "when");
  EXPECT_EQ(b->stringForKey("s"), "v1");
  EXPECT_EQ(b->integerForKey("i"), 42);
  b->removeObjectForKey("s");
  EXPECT_TRUE(a->objectForKey("s").isNull());

  // Other suites and the standard suite are separate.
  EXPECT_TRUE(UserDefaults::create("other")->objectForKey("i").isNull());
  EXPECT_TRUE(UserDefaults::standard()->objectForKey("i").isNull());
  EXPECT_TRUE(FileManager::defaultManager()->fileExistsAtPath(Sandbox::preferencesPath() + "/__tvxs__.json"));

  Dictionary before = a->dictionaryRepresentation();
  UserDefaults::resetForTesting();  // a new process
  auto c = UserDefaults::create("__tvxs__");
  EXPECT_EQ(c->dictionaryRepresentation(), before);
  EXPECT_TRUE(c->objectForKey("flag").isBool());
  EXPECT_TRUE(c->objectForKey("i").isInteger());
  EXPECT_EQ(c->dataForKey("bytes")->length(), 3u);
  EXPECT_EQ(c->objectForKey("when").dateValue().timeIntervalSince1970(), 1700000000.25);
}

TEST_F(UserDefaultsTest, StandardSuiteIsNamedAfterTheBundleAndPersists) {
  UserDefaults::standard()->setObject("1---", "IABUSPrivacy_String");
  EXPECT_TRUE(FileManager::defaultManager()->fileExistsAtPath(Sandbox::preferencesPath() + "/" +
                                                              testing::kTestBundleIdentifier + ".json"));
  UserDefaults::resetForTesting();
  EXPECT_EQ(UserDefaults::standard()->stringForKey("IABUSPrivacy_String"), "1---");
  EXPECT_EQ(UserDefaults::create("")->stringForKey("IABUSPrivacy_String"), "1---");
}

TEST_F(UserDefaultsTest, TypedLookupsConvertAsThePlatformDoes) {
  auto d = UserDefaults::standard();
  d->setObject("12", "numString");
  d->setObject("YES", "yes");
  d->setObject(7, "seven");
  d->setObject(1.5, "half");
  d->setObject(Value::array({1}), "array");
  EXPECT_EQ(d->integerForKey("numString"), 12);
  EXPECT_TRUE(d->boolForKey("yes"));
  EXPECT_TRUE(d->boolForKey("seven"));
  EXPECT_EQ(d->stringForKey("seven"), "7");
  EXPECT_EQ(d->integerForKey("half"), 1);
  EXPECT_EQ(d->doubleForKey("numString"), 12.0);
  EXPECT_EQ(d->stringForKey("array"), std::nullopt);
  EXPECT_EQ(d->arrayForKey("array")->size(), 1u);
  EXPECT_EQ(d->dictionaryForKey("array"), std::nullopt);
  EXPECT_EQ(d->integerForKey("missing"), 0);
  EXPECT_FALSE(d->boolForKey("missing"));
}

TEST_F(UserDefaultsTest, UnstorableValuesAreRejected) {
  auto d = UserDefaults::standard();
  d->setObject(Value(std::make_shared<Object>()), "object");
  d->setObject(Value::array({std::numeric_limits<double>::infinity()}), "inf");
  EXPECT_TRUE(d->dictionaryRepresentation().empty());
  EXPECT_NE(consoleOutput().find("non-property-list"), std::string::npos);
}

TEST_F(UserDefaultsTest, ChangeNotificationAndKeyObservation) {
  auto a = UserDefaults::create("suite");
  auto b = UserDefaults::create("suite");
  int notifications = 0;
  ObjectRef sender;
  auto token = NotificationCenter::defaultCenter()->addObserver(
      kUserDefaultsDidChangeNotification, nullptr, nullptr, [&](const Notification& n) {
        ++notifications;
        sender = n.object;
      });
  std::vector<Value> seen;
  auto observation = a->observeKey("k", [&](const Value& v) { seen.push_back(v); });
  b->setObject("x", "k");
  b->setObject("y", "other");
  b->removeObjectForKey("k");
  EXPECT_EQ(seen, (std::vector<Value>{"x", Value()}));
  EXPECT_EQ(notifications, 3);
  EXPECT_EQ(sender, b);
  observation->invalidate();
  a->setObject("z", "k");
  EXPECT_EQ(seen.size(), 2u);
  {
    auto scoped = a->observeKey("k", [&](const Value& v) { seen.push_back(v); });
  }
  a->setObject("w", "k");  // a destroyed observation is gone too
  EXPECT_EQ(seen.size(), 2u);
  token->remove();
}

TEST_F(UserDefaultsTest, OpeningASuiteRemovesTheTemporaryFilesOfAKilledWrite) {
  auto files = FileManager::defaultManager();
  const std::string folder = Sandbox::preferencesPath();
  ASSERT_TRUE(files->createDirectoryAtPath(folder, true));
  ASSERT_TRUE(files->writeData(Data::fromString(R"({"k":"kept"})"), folder + "/suite.json"));
  // What a process killed between writing and renaming leaves behind, beside files to keep.
  const std::vector<std::string> leftovers = {".suite.json.tvx-a1B2c3", ".suite.json.tvx-ZZZZZZ"};
  const std::vector<std::string> others = {".other.json.tvx-a1B2c3", ".suite.json.tvx-toolong1", "suite.json.bak"};
  for (const auto& name : leftovers) ASSERT_TRUE(files->writeData(Data::fromString(R"({"k":"torn")"), folder + "/" + name));
  for (const auto& name : others) ASSERT_TRUE(files->writeData(Data::fromString("x"), folder + "/" + name));

  auto suite = UserDefaults::create("suite");
  EXPECT_EQ(suite->stringForKey("k"), "kept");
  for (const auto& name : leftovers) EXPECT_FALSE(files->fileExistsAtPath(folder + "/" + name)) << name;
  for (const auto& name : others) EXPECT_TRUE(files->fileExistsAtPath(folder + "/" + name)) << name;
}

TEST_F(UserDefaultsTest, SuiteNamesThatAreNoPlainFileNameAreRefused) {
  EXPECT_EQ(UserDefaults::create("../escape"), nullptr);
  EXPECT_EQ(UserDefaults::create(".hidden"), nullptr);
  EXPECT_EQ(UserDefaults::create("NSGlobalDomain"), nullptr);
  EXPECT_NE(UserDefaults::create("group.com.tavrix.x"), nullptr);
}

}  // namespace
}  // namespace tvx
