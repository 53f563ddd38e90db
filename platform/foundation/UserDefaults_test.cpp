/*
 * Checks suites from the outside: a change made through one instance is read back through another,
 * from the file, or after the in-memory state has been dropped. resetForTesting() stands in for a
 * relaunch, so a value found after it must have come from disk. Other tests make writes fail
 * through an injected file system, set keys from several threads at once, and kill a child process
 * to see what survives. The child's body is a disabled test of this same binary; the last test
 * runs it by name and passes it the sandbox and mode in environment variables.
 */
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SystemNotifications.h"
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
  // The length is given because the bytes begin with NUL, where a plain C string would end. 0xff
  // is never valid in UTF-8, so these bytes cannot pass through the file as ordinary text.
  a->setObject(Data::fromString(std::string("\0\x01\xff", 3)), "bytes");
  a->setObject(Date::fromTimeIntervalSince1970(1700000000.25), "when");
  EXPECT_EQ(b->stringForKey("s"), "v1");
  EXPECT_EQ(b->integerForKey("i"), 42);
  b->removeObjectForKey("s");
  EXPECT_TRUE(a->objectForKey("s").isNull());

  // Other suites and the standard suite are separate.
  EXPECT_TRUE(UserDefaults::create("other")->objectForKey("i").isNull());
  EXPECT_TRUE(UserDefaults::standard()->objectForKey("i").isNull());
  EXPECT_TRUE(a->synchronize());
  EXPECT_TRUE(FileManager::defaultManager()->fileExistsAtPath(Sandbox::preferencesPath() + "/__tvxs__.json"));

  // Taken before the reset, so the comparison below sets what was in memory against what the file
  // gave back.
  Dictionary before = a->dictionaryRepresentation();
  UserDefaults::resetForTesting();  // a new process
  auto c = UserDefaults::create("__tvxs__");
  EXPECT_EQ(c->dictionaryRepresentation(), before);
  // Value's equality treats 1, 1.0 and true as equal, so the dictionary comparison above would not
  // notice a bool that came back as an integer. The kinds are therefore checked on their own.
  EXPECT_TRUE(c->objectForKey("flag").isBool());
  EXPECT_TRUE(c->objectForKey("i").isInteger());
  EXPECT_EQ(c->dataForKey("bytes")->length(), 3u);
  // A quarter is exact in binary, so the comparison needs no tolerance and fails if the fraction
  // is dropped.
  EXPECT_EQ(c->objectForKey("when").dateValue().timeIntervalSince1970(), 1700000000.25);
}

TEST_F(UserDefaultsTest, StandardSuiteIsNamedAfterTheBundleAndPersists) {
  UserDefaults::standard()->setObject("1---", "IABUSPrivacy_String");
  EXPECT_TRUE(UserDefaults::standard()->synchronize());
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
  // A value of the wrong kind gives nullopt, not an empty string, so callers can tell the two
  // apart.
  EXPECT_EQ(d->stringForKey("array"), std::nullopt);
  EXPECT_EQ(d->arrayForKey("array")->size(), 1u);
  EXPECT_EQ(d->dictionaryForKey("array"), std::nullopt);
  EXPECT_EQ(d->integerForKey("missing"), 0);
  EXPECT_FALSE(d->boolForKey("missing"));
}

TEST_F(UserDefaultsTest, UnstorableValuesAreRejected) {
  auto d = UserDefaults::standard();
  d->setObject(Value(std::make_shared<Object>()), "object");
  // The infinity sits inside an array: looking only at the outer value's kind would let it
  // through.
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
  // The set of "other" is counted as a notification but not seen by the handler for "k". Three
  // changes thus give three notifications and two entries, the second being the null of the
  // removal.
  EXPECT_EQ(seen, (std::vector<Value>{"x", Value()}));
  EXPECT_EQ(notifications, 3);
  // The sender is the instance used for the change, not the one that observes.
  EXPECT_EQ(sender, b);
  observation->invalidate();
  a->setObject("z", "k");
  EXPECT_EQ(seen.size(), 2u);
  {
    // `scoped` holds the only reference this test has to the observation, so leaving the block
    // destroys it before "w" is set.
    auto scoped = a->observeKey("k", [&](const Value& v) { seen.push_back(v); });
  }
  a->setObject("w", "k");  // a destroyed observation is gone too
  EXPECT_EQ(seen.size(), 2u);
  // The handler captured locals by reference, so it has to go before they do.
  token->remove();
}

TEST_F(UserDefaultsTest, OpeningASuiteRemovesTheTemporaryFilesOfAKilledWrite) {
  auto files = FileManager::defaultManager();
  const std::string folder = Sandbox::preferencesPath();
  ASSERT_TRUE(files->createDirectoryAtPath(folder, true));
  ASSERT_TRUE(files->writeData(Data::fromString(R"({"k":"kept"})"), folder + "/suite.json"));
  // What a process killed between writing and renaming leaves behind, beside files to keep.
  const std::vector<std::string> leftovers = {".suite.json.tvx-a1B2c3", ".suite.json.tvx-ZZZZZZ"};
  // Near misses that must stay: another suite's name, a suffix of eight characters instead of six,
  // and a name without the leading dot.
  const std::vector<std::string> others = {".other.json.tvx-a1B2c3", ".suite.json.tvx-toolong1", "suite.json.bak"};
  // The JSON lacks its closing brace, so taking a leftover for the suite's file could not yield
  // "kept".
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
  // Dots inside a name are fine; only a leading one is refused.
  EXPECT_NE(UserDefaults::create("group.com.tavrix.x"), nullptr);
}

TEST_F(UserDefaultsTest, SetsAreWrittenLaterTogetherAndNothingIsLostWhenAWriteFails) {
  auto faults = std::make_shared<FaultInjectingFileSystem>();
  // Installed before the suite is created, so that its renames are counted from the start.
  FileSystem::installForTesting(faults);
  auto suite = UserDefaults::create("burst");
  // 200 sets over ten keys: "key9" is last set when i is 199, the value expected at the end.
  for (int i = 0; i < 200; ++i) suite->setInteger(i, "key" + std::to_string(i % 10));
  EXPECT_TRUE(suite->synchronize());
  // One rewrite for many changes: far fewer renames than sets.
  const size_t renames = faults->callCount(FaultInjectingFileSystem::Operation::Rename, "burst.json");
  EXPECT_GE(renames, 1u);
  // The bound is loose because the number of sets that share one write depends on timing.
  EXPECT_LT(renames, 50u);

  // A full disk fails the write, not the set; the change is written once there is room.
  faults->inject(FaultInjectingFileSystem::Operation::Write, {.error = ENOSPC, .sticky = true, .pathPart = "burst.json"});
  suite->setObject("after", "late");
  EXPECT_EQ(suite->stringForKey("late"), "after");
  EXPECT_FALSE(suite->synchronize());
  faults->clear();
  // Nothing was set since the failed write, so "late" can only reach the file if the failure left
  // it pending.
  EXPECT_TRUE(suite->synchronize());
  UserDefaults::resetForTesting();
  auto reread = UserDefaults::create("burst");
  EXPECT_EQ(reread->stringForKey("late"), "after");
  EXPECT_EQ(reread->integerForKey("key9"), 199);
}

TEST_F(UserDefaultsTest, SetsFromManyThreadsAllLand) {
  auto suite = UserDefaults::create("threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([suite, t] {
      // Each thread writes only its own key, with rising values, so the result is 100 however the
      // threads interleave.
      for (int i = 0; i <= 100; ++i) {
        suite->setInteger(i, "thread" + std::to_string(t));
        // Reads the next thread's key (thread 3 reads key 0) to mix reads with writes. The value
        // depends on timing and is not checked.
        suite->integerForKey("thread" + std::to_string((t + 1) % 4));
        if (i % 25 == 0) suite->synchronize();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  UserDefaults::resetForTesting();
  auto reread = UserDefaults::create("threads");
  for (int t = 0; t < 4; ++t) EXPECT_EQ(reread->integerForKey("thread" + std::to_string(t)), 100) << t;
}

// Runs in a child process (started by the test below): writes to the suite in the sandbox the
// parent named, makes the change durable as `TVX_DEFAULTS_CHILD_MODE` says and is killed.
TEST(UserDefaultsChild, DISABLED_WritesThenIsKilled) {
  const char* sandbox = std::getenv("TVX_DEFAULTS_CHILD_SANDBOX");
  const char* mode = std::getenv("TVX_DEFAULTS_CHILD_MODE");
  ASSERT_TRUE(sandbox && mode);
  // This is a plain TEST without the fixture, so the main thread and the sandbox are set up here,
  // before the suite is opened.
  RunLoop::designateMainThread();
  Sandbox::setRoot(sandbox);
  auto suite = UserDefaults::create("crash");
  suite->setObject("kept", "k");
  suite->setInteger(7, "n");
  if (std::string(mode) == "synchronize") {
    suite->synchronize();
  } else {
    // The kill follows at once and SIGKILL runs no exit handlers, so the data must be on file by
    // the time post() returns.
    NotificationCenter::defaultCenter()->post(kApplicationWillTerminateNotification);
  }
  ::raise(SIGKILL);
}

TEST_F(UserDefaultsTest, ChangesMadeDurableBeforeASIGKILLSurvive) {
  for (const char* mode : {"synchronize", "terminate"}) {
    ::setenv("TVX_DEFAULTS_CHILD_SANDBOX", sandboxPath().c_str(), 1);
    ::setenv("TVX_DEFAULTS_CHILD_MODE", mode, 1);
    // The variables are set before the fork so that the child inherits them. It then replaces
    // itself by exec, because a forked copy has only the calling thread and would lack the others
    // its code may rely on.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child runs its one test whatever shard of the binary this process is.
      ::unsetenv("GTEST_TOTAL_SHARDS");
      ::unsetenv("GTEST_SHARD_INDEX");
      ::execl("/proc/self/exe", "child", "--gtest_filter=UserDefaultsChild.DISABLED_WritesThenIsKilled",
              "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child whose exec failed exits with 127, and one that stopped at an assertion exits
    // normally; both are caught here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << mode << ": status " << status;
    UserDefaults::resetForTesting();
    auto suite = UserDefaults::create("crash");
    EXPECT_EQ(suite->stringForKey("k"), "kept") << mode;
    EXPECT_EQ(suite->integerForKey("n"), 7) << mode;
    // Without this the second mode could pass on the values the first one wrote. The reset after
    // it drops the copy in memory.
    ASSERT_TRUE(FileManager::defaultManager()->removeItemAtPath(Sandbox::preferencesPath() + "/crash.json"));
    UserDefaults::resetForTesting();
  }
}

}  // namespace
}  // namespace tvx
