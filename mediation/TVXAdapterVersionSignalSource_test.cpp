/*
 * Tests how version data is read from an adapter class and how the signal source gathers it into
 * request entries. The fixture registers one fake class per case under a name in the shared class
 * registry, and the tests then refer to the classes by name alone. One test asks for the version
 * data of single names; the other two collect the signal source's entries, first with class names
 * from a setting and then with the default names.
 */
#include "mediation/TVXAdapterVersionSignalSource.h"

#include <gtest/gtest.h>

#include "foundation/TVXSettingsSeam.h"
#include "mediation/TVXMediationAdapter.h"
#include "testing/FakeAdapters.h"
#include "signals/TVXSignalSourceKeys.h"
#include "signals/TVXSignals.h"
#include "testing/SignalsTest.h"

namespace {

using tvx::Value;

// A current-interface class that answers only the older "version" (or neither).
class OldVersionAdapterClass : public TVXMediationAdapterClass {
 public:
  // The name goes straight to TVXAdapterClass: it is a virtual base, so the most derived class
  // constructs it.
  OldVersionAdapterClass(std::string name, bool answersVersion)
      : TVXAdapterClass(std::move(name)), answersVersion_(answersVersion) {}
  bool respondsToSelector(std::string_view s) const override { return s == "version" && answersVersion_; }
  // The selector check above denies this method and the next one, so a 9.9.9 in any result means a
  // version was read without asking respondsToSelector first.
  TVXVersionNumber adapterVersion() const override { return {9, 9, 9}; }
  TVXVersionNumber adSDKVersion() const override { return {9, 9, 9}; }
  TVXVersionNumber version() const override { return {2, 0, 11}; }

 private:
  bool answersVersion_;
};

// An ad network class of the older interface, whose version is free text instead of three numbers.
class LegacyAdapterClass : public TVXMAdNetworkAdapterClass {
 public:
  LegacyAdapterClass(std::string name, bool answers) : TVXAdapterClass(std::move(name)), answers_(answers) {}
  // The selector asked for is "adapterVersion", although the C++ method that answers it is
  // legacyAdapterVersion.
  bool respondsToSelector(std::string_view s) const override { return s == "adapterVersion" && answers_; }
  std::string legacyAdapterVersion() const override { return "7.10.0.1-beta"; }

 private:
  bool answers_;
};

class AdapterVersionsTest : public tvx::testing::SignalsTest {
 protected:
  void SetUp() override {
    SignalsTest::SetUp();
    // This class supplies the 1.2.3 and 4.5.6 that the tests expect as adapter and SDK version.
    tvx::testing::registerFakeAdapter("Current", tvx::testing::FakeMediationAdapterClass::SetUp::None);
    auto factory = [] { return std::make_shared<TVXMediationAdapter>(); };
    TVXRegisterAdapterClass(std::make_shared<OldVersionAdapterClass>("VersionOnly", true), factory);
    TVXRegisterAdapterClass(std::make_shared<OldVersionAdapterClass>("NoVersion", false), factory);
    TVXRegisterAdapterClass(std::make_shared<LegacyAdapterClass>("Legacy", true));
    TVXRegisterAdapterClass(std::make_shared<LegacyAdapterClass>("LegacyQuiet", false));
  }
  void TearDown() override {
    // Keep this list equal to the names registered in SetUp; a class left in the shared registry
    // would still be found by later tests.
    for (const char* name : {"Current", "VersionOnly", "NoVersion", "Legacy", "LegacyQuiet"}) {
      tvx::ClassRegistry::shared().unregisterClass(name);
    }
    SignalsTest::TearDown();
  }
};

TEST_F(AdapterVersionsTest, VersionDataTable) {
  // A registered class that answers no version selector and an unregistered name both give an
  // empty dictionary, so the result does not tell them apart. "VersionOnly" has no sdk_version key
  // at all, not an empty one.
  const std::pair<const char*, tvx::Dictionary> cases[] = {
      {"Current", {{"adapter_version", "1.2.3"}, {"sdk_version", "4.5.6"}}},
      {"VersionOnly", {{"adapter_version", "2.0.11"}}},
      {"NoVersion", {}},
      {"Legacy", {{"adapter_version", "7.10.0.1-beta"}}},
      {"LegacyQuiet", {}},
      {"NotRegistered", {}},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(Value(TVXVersionDataFromAdapterClassName(name)), Value(expected)) << name;
  }
}

TEST_F(AdapterVersionsTest, SignalEntriesAreComputedOnceAndListRaisingClasses) {
  // The setting must be in place before the first collect, because the source fixes its installed
  // data then.
  tvx::setSetting(tvx::settings::AdapterClassNames, tvx::Array{Value("Current"), Value("Missing")});
  auto source = TVXAdapterVersionSignalSource::sharedInstance();
  EXPECT_EQ(TVXSignals::sharedInstance()->signalSourceForKey(TVXSignalSourceKeyAdapters), source);
  tvx::DispatchQueueRef queue;
  TVXSignalCreationBlock block;
  source->getSignalUpdateQueueSignalCreationBlock(queue, block);
  EXPECT_TRUE(queue->isMain());

  tvx::Dictionary entries = collect(TVXSignalSourceKeyAdapters, source);
  // The generation timestamp differs from run to run, so it is removed before the whole dictionary
  // is compared.
  entries.erase(TVXParameterSignalGenerationTimestamp);
  // "Missing" has no class but keeps its key, with empty data.
  tvx::Dictionary installed{{"Current", tvx::Dictionary{{"adapter_version", "1.2.3"}, {"sdk_version", "4.5.6"}}},
                            {"Missing", tvx::Dictionary{}}};
  EXPECT_EQ(Value(entries), Value(tvx::Dictionary{{"installed_adapter_data", installed},
                                                  {"adapters_raising_exceptions", tvx::Array{}}}));

  EXPECT_FALSE(source->doesAdapterClassRaiseExceptions("Legacy"));
  // Registering the same name twice must list it once, as the last expectation of this test
  // checks.
  source->registerAdapterClassNameRaisingException("Legacy");
  source->registerAdapterClassNameRaisingException("Legacy");
  EXPECT_TRUE(source->doesAdapterClassRaiseExceptions("Legacy"));
  EXPECT_FALSE(source->doesAdapterClassRaiseExceptions("Current"));

  // A later change of the setting is not picked up in this process.
  tvx::setSetting(tvx::settings::AdapterClassNames, tvx::Array{Value("Legacy")});
  // The two entries age differently: the installed data stays as first computed, while the list of
  // raising classes now holds "Legacy".
  tvx::Dictionary later = collect(TVXSignalSourceKeyAdapters, source);
  EXPECT_EQ(later["installed_adapter_data"], Value(installed));
  EXPECT_EQ(later["adapters_raising_exceptions"], Value(tvx::Array{Value("Legacy")}));
}

// No class names are set here, so the defaults apply. The shared source must not still hold data
// computed for another test's setting, or the count would differ.
TEST_F(AdapterVersionsTest, DefaultClassNamesOfAbsentAdaptersGiveEmptyData) {
  tvx::Dictionary entries = collect(TVXSignalSourceKeyAdapters, TVXAdapterVersionSignalSource::sharedInstance());
  const tvx::Dictionary& installed = entries["installed_adapter_data"].dictionaryValue();
  EXPECT_EQ(installed.size(), 15u);
  for (const auto& [name, data] : installed) EXPECT_EQ(data, Value(tvx::Dictionary{})) << name;
}

}  // namespace
