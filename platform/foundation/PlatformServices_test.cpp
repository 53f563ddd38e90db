// UUIDs, random numbers, the once-callback, the class registry, locale, device, process
// info, the main bundle and console capture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/OnceCallback.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/Random.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/foundation/UUID.h"
#include "testing/PlatformTest.h"

namespace tvx {
namespace {

using PlatformServicesTest = testing::PlatformTest;

// The pattern fixes the version digit at 4 and the variant digit at 8, 9, A or B, the form of a
// random UUID. A hundred draws must also all differ.
TEST(UUIDTest, RandomVersion4InUpperCaseAndParsing) {
  auto format = RegularExpression::create("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string s = UUID().uuidString();
    EXPECT_EQ(format->numberOfMatches(s), 1u) << s;
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 100u);
  // Parsing takes lower case, while the text form comes back in upper case.
  auto parsed = UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  // In turn: empty text, no hyphens, a last digit that is not hexadecimal, and an underscore where
  // the last hyphen belongs.
  for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
                          "E621E1F8-C36C-495A-93FC_0C247A3E6E5F"}) {
    EXPECT_FALSE(UUID::parse(bad)) << bad;
  }
}

TEST(RandomTest, UniformStaysBelowTheBoundAndCoversIt) {
  // Bounds 0 and 1 leave no choice, so both give 0 rather than failing.
  EXPECT_EQ(randomUniform(0), 0u);
  EXPECT_EQ(randomUniform(1), 0u);
  std::vector<int> hits(7, 0);
  for (int i = 0; i < 2000; ++i) {
    uint32_t r = randomUniform(7);
    ASSERT_LT(r, 7u);
    ++hits[r];
  }
  // 2000 draws over 7 values give about 286 each with a standard deviation near 16, so 150 lies
  // more than eight deviations below and chance will not fail the test.
  for (int h : hits) EXPECT_GT(h, 150);  // expected ~286 each
  uint8_t a[32] = {}, b[32] = {};
  ASSERT_TRUE(secureRandomBytes(a, sizeof a));
  ASSERT_TRUE(secureRandomBytes(b, sizeof b));
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  // A long draw fills the whole buffer, however the generator answers it in parts.
  std::vector<uint8_t> big(size_t{1} << 22, 0);
  ASSERT_TRUE(secureRandomBytes(big.data(), big.size()));
  // The 4 MiB buffer starts as zeros. Had the fill stopped short, the last 64 bytes would all
  // still be zero and the count would reach 64.
  EXPECT_LT(std::count(big.end() - 64, big.end(), uint8_t{0}), 64);
}

TEST(OnceCallbackTest, RunsOnceAcrossCopiesAndThreads) {
  std::atomic<int> calls{0};
  // A plain int is enough: one call writes it, and it is read after the threads are joined.
  int last = 0;
  OnceCallback<int> callback([&](int v) {
    ++calls;
    last = v;
  });
  EXPECT_TRUE(callback);
  // The copies share one called state with the callback they came from, so a call through any of
  // them uses it up.
  std::function<void(int)> copy = callback;  // travels as a block
  std::vector<std::thread> threads;
  for (int i = 1; i <= 8; ++i) threads.emplace_back([copy, i] { copy(i); });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(callback(99));
  EXPECT_EQ(calls.load(), 1);
  // Which of the eight threads wins is not fixed, so the test checks only that the late call with
  // 99 left no trace.
  EXPECT_NE(last, 99);
  EXPECT_TRUE(callback.hasBeenCalled());
  EXPECT_FALSE(callback);

  OnceCallback<> empty;
  EXPECT_FALSE(empty());  // no function: nothing to run
  EXPECT_EQ(calls.load(), 1);
}

TEST(OnceCallbackTest, AHandlerDroppedUncalledIsReportedUnlessDroppingIsAllowed) {
  std::vector<unsigned> reportedLines;
  // Collects the line where a dropped callback was made. It captures a local by reference, so it
  // has to be removed before the test returns.
  setOnceCallbackDropHandler([&](const tvx::SourceLocation& madeAt) { reportedLines.push_back(madeAt.line()); });
  int calls = 0;
  unsigned droppedLine = 0;
  {
    // The next statement works out this line's number as its own minus one, so nothing may be put
    // between the two.
    OnceCallback<int> dropped([&](int) { ++calls; });
    droppedLine = tvx::SourceLocation::current().line() - 1;
    std::function<void(int)> copy = dropped;  // the report waits for the last copy
  }
  { OnceCallback<> called([&] { ++calls; }); called(); }
  { OnceCallback<> allowed([&] { ++calls; }); allowed.allowDropping(); }
  { OnceCallback<> empty; }
  setOnceCallbackDropHandler(nullptr);
  // The one call comes from the callback that was invoked; the dropped and the allowed one never
  // run their functions.
  EXPECT_EQ(calls, 1);
  if (kOnceCallbackChecksEnabled) {
    // Exactly one report is expected: a called callback, one with dropping allowed and an empty
    // one give none. Builds with the checks off report nothing at all.
    EXPECT_EQ(reportedLines, (std::vector<unsigned>{droppedLine}));
  } else {
    EXPECT_TRUE(reportedLines.empty());
  }
}

TEST(ClassRegistryTest, LooksUpAndCreatesByName) {
  struct Adapter : Object {
    std::string description() const override { return "adapter"; }
  };
  ClassRegistry registry;
  EXPECT_FALSE(registry.contains("TVXTestAdapter"));
  EXPECT_EQ(registry.create("TVXTestAdapter"), nullptr);
  registry.registerClass("TVXTestAdapter", [] { return std::make_shared<Adapter>(); },
                         Value::dictionary({{"version", "1.0"}}));
  // A name may be registered without a factory. It can then be looked up, but create() returns
  // null for it.
  registry.registerClass("LookupOnly", nullptr);
  auto made = registry.createAs<Adapter>("TVXTestAdapter");
  ASSERT_TRUE(made);
  EXPECT_NE(made, registry.createAs<Adapter>("TVXTestAdapter"));  // a new instance each time
  EXPECT_EQ(registry.lookup("TVXTestAdapter")->metadata["version"], Value("1.0"));
  EXPECT_TRUE(registry.contains("LookupOnly"));
  EXPECT_EQ(registry.create("LookupOnly"), nullptr);
  // The names come back sorted, not in the order of registration.
  EXPECT_EQ(registry.classNames(), (std::vector<std::string>{"LookupOnly", "TVXTestAdapter"}));
  registry.unregisterClass("TVXTestAdapter");
  EXPECT_FALSE(registry.lookup("TVXTestAdapter"));

  // Adds the name to the shared registry, not to the local one used above.
  static ClassRegistration registration("TVXStaticallyRegistered", nullptr);
  EXPECT_TRUE(ClassRegistry::shared().contains("TVXStaticallyRegistered"));
}

TEST_F(PlatformServicesTest, LocaleCanBeSetAndReset) {
  Locale::setCurrentForTesting("zh_Hans_CN");
  EXPECT_EQ(Locale::current().countryCode(), "CN");
  EXPECT_EQ(Locale::current().languageCode(), "zh");
  EXPECT_EQ(Locale::current().scriptCode(), "Hans");
  EXPECT_EQ(Locale::current().currencyCode(), "CNY");
  // With no language list set, the list follows from the current locale, with hyphens in place of
  // underscores. The explicit list set next takes precedence.
  EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"zh-Hans-CN"});
  Locale::setPreferredLanguagesForTesting({"de-DE", "en"});
  EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"de-DE", "en"}));
  EXPECT_EQ(Locale("en_US").currencyCode(), "USD");
  // A language without a region names no country and so gives no currency.
  EXPECT_EQ(Locale("fr").currencyCode(), "");
  Locale::resetForTesting();
  EXPECT_NE(Locale::current().localeIdentifier(), "zh_Hans_CN");
}

TEST_F(PlatformServicesTest, DeviceDefaultsAndProcessInfoFollowIt) {
  EXPECT_EQ(Device::systemName(), "iOS");
  EXPECT_EQ(Device::systemVersion(), "17.0");
  EXPECT_EQ(Device::model(), "iPhone");
  // Kept to compare after the reset below, which must bring back the same identifier.
  auto vendor = Device::identifierForVendor();
  ASSERT_TRUE(vendor);
  EXPECT_EQ(Device::identifierForVendor(), vendor);  // stable
  EXPECT_EQ(ProcessInfo::operatingSystemVersion(), (OperatingSystemVersion{17, 0, 0}));

  Device::setSystemVersionForTesting("12.4.1");
  EXPECT_EQ(ProcessInfo::operatingSystemVersion(), (OperatingSystemVersion{12, 4, 1}));
  // Versions compare part by part from the left: 12.4.1 is below 13.0.0 because of its major
  // number, yet at least 12.4.0 because of its patch number.
  EXPECT_FALSE(ProcessInfo::isOperatingSystemAtLeastVersion({13, 0, 0}));
  EXPECT_TRUE(ProcessInfo::isOperatingSystemAtLeastVersion({12, 4, 0}));
  // Stands for a device that offers no identifier, which callers see as an empty optional.
  Device::setIdentifierForVendorForTesting(std::nullopt);
  EXPECT_FALSE(Device::identifierForVendor());
  Device::resetForTesting();
  EXPECT_EQ(Device::systemVersion(), "17.0");
  EXPECT_EQ(Device::identifierForVendor(), vendor);

  EXPECT_EQ(ProcessInfo::processIdentifier(), static_cast<int>(::getpid()));
  EXPECT_FALSE(ProcessInfo::arguments().empty());
  EXPECT_FALSE(ProcessInfo::processName().empty());
  EXPECT_GT(ProcessInfo::physicalMemory(), 0u);
  EXPECT_GE(ProcessInfo::processorCount(), 1u);
  EXPECT_GT(ProcessInfo::systemUptime(), 0);
  EXPECT_TRUE(ProcessInfo::environment().count("PATH"));
}

TEST_F(PlatformServicesTest, MainBundleReadsTheHostsInfoPlist) {
  auto bundle = Bundle::main();
  EXPECT_EQ(bundle->bundleIdentifier(), testing::kTestBundleIdentifier);
  EXPECT_EQ(bundle->shortVersionString(), "1.0");
  EXPECT_EQ(bundle->buildVersion(), "1");
  EXPECT_EQ(bundle->objectForInfoDictionaryKey("TVXApplicationIdentifier"), Value(testing::kTestApplicationIdentifier));
  auto appID = RegularExpression::create("^vt-app-pid-\\d{16}~\\d{10}$");
  EXPECT_EQ(appID->numberOfMatches(bundle->objectForInfoDictionaryKey("TVXApplicationIdentifier").stringValue()), 1u);

  setInfoPlistValue("TVXDelayInitialization", true);
  // The value must keep its boolean type and not come back as a number.
  EXPECT_TRUE(bundle->objectForInfoDictionaryKey("TVXDelayInitialization").isBool());
  EXPECT_TRUE(bundle->pathForResource("Info", "plist"));
  // A name that points to the parent directory is not a resource.
  EXPECT_FALSE(bundle->pathForResource("..", ""));

  // A file that is no JSON object leaves the loaded values in place.
  ErrorRef error;
  // An array is valid JSON but not an object, so loading must fail and report an error. The
  // missing file below also shows that the error argument may be left out.
  FileManager::defaultManager()->writeData(Data::fromString("[1]"), sandboxPath() + "/bad.plist");
  EXPECT_FALSE(Bundle::loadMainInfoPlist(sandboxPath() + "/bad.plist", &error));
  EXPECT_TRUE(error);
  EXPECT_FALSE(Bundle::loadMainInfoPlist(sandboxPath() + "/missing.plist"));
  EXPECT_EQ(bundle->bundleIdentifier(), testing::kTestBundleIdentifier);
}

TEST_F(PlatformServicesTest, ConsoleOutputIsCaptured) {
  consoleLog("<Tavrix> first");
  // Joined before the next read, so the order of the two lines is fixed. Output from other threads
  // lands in the same capture, one newline after each entry.
  std::thread([] { consoleLog("from a thread"); }).join();
  EXPECT_EQ(consoleOutput(), "<Tavrix> first\nfrom a thread\n");
  clearConsoleOutput();
  consoleLog("second");
  EXPECT_EQ(consoleOutput(), "second\n");
}

}  // namespace
}  // namespace tvx
