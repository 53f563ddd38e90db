/*
 * Checks the class lookups against a registry filled with small fake classes, one for each way a
 * name can succeed or fail. The fixture registers them before each test and removes them
 * afterwards, and the tests then run tables of configurations through the lookups. For failures
 * they compare the error's code and text, and for adapter lookups also the console line. No
 * adapter instance is needed, since the lookups deal in class objects only.
 */
#include "mediation/TVXMediationClassLookup.h"

#include <gtest/gtest.h>

#include "foundation/TVXErrors.h"
#include "testing/FakeAdapters.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Value;
using tvx::testing::FakeMediationAdapterClass;
using SetUp = FakeMediationAdapterClass::SetUp;

// Pairs the current interface with its banner load operation; a class must satisfy both halves to
// be chosen.
const TVXProtocolToSelectorMap kBannerMap = {{"TVXMediationAdapter", "loadBannerForAdConfiguration:completionHandler:"}};

// A current-interface class whose instances load nothing, optionally handing over to another.
class OldAPIAdapterClass : public TVXMediationAdapterClass {
 public:
  // TVXAdapterClass is a virtual base, so the most derived class has to construct it, which is why
  // the name goes straight to it here.
  OldAPIAdapterClass(std::string name, std::string main) : TVXAdapterClass(std::move(name)), main_(std::move(main)) {}
  bool respondsToSelector(std::string_view s) const override {
    // The hand-over is announced only when there is a name to hand over to. "OldAdapter" has none
    // and fails the banner lookup, while "Forwarder" names "FakeBanner" and resolves to it.
    return (s == "mainAdapterClass" && !main_.empty()) || TVXMediationAdapterClass::respondsToSelector(s);
  }
  std::string mainAdapterClass() const override { return main_; }
  TVXVersionNumber adapterVersion() const override { return {}; }
  TVXVersionNumber adSDKVersion() const override { return {}; }

 private:
  std::string main_;
};

// A class of the legacy family whose instances answer a single operation, so it fits the legacy
// map and fails the banner map on the interface.
class LegacyAdapterClass : public TVXMAdNetworkAdapterClass {
 public:
  explicit LegacyAdapterClass(std::string name) : TVXAdapterClass(std::move(name)) {}
  bool instancesRespondToSelector(std::string_view s) const override { return s == "getBannerWithSize:"; }
  std::string legacyAdapterVersion() const override { return "7.1"; }
};

// Conforms to the banner custom-event interface but not to the interstitial one, which lets one
// class serve both the passing and the failing case.
class BannerCustomEventClass : public TVXCustomEventBannerClass {
 public:
  explicit BannerCustomEventClass(std::string name) : TVXAdapterClass(std::move(name)) {}
};

// Fills the shared class registry with the good and the contract-breaking entries that the tests
// look up by name.
class ClassLookupTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    tvx::testing::registerFakeAdapter("FakeBanner", SetUp::None);
    // The factory may return null because these tests never make an instance, but it has to be
    // there: a current-interface class without one is not found, as "NoFactory" shows.
    TVXRegisterAdapterClass(std::make_shared<OldAPIAdapterClass>("OldAdapter", ""), [] { return nullptr; });
    TVXRegisterAdapterClass(std::make_shared<OldAPIAdapterClass>("Forwarder", "FakeBanner"), [] { return nullptr; });
    // Registered without a factory and still found, so the factory rule does not reach the legacy
    // and custom-event classes.
    TVXRegisterAdapterClass(std::make_shared<LegacyAdapterClass>("LegacyAdapter"));
    TVXRegisterAdapterClass(std::make_shared<BannerCustomEventClass>("BannerEvent"));
    // Entries that break the contract: not a class object, a class object under another name,
    // a current-interface class without instance factory.
    tvx::ClassRegistry::shared().registerClass("NotAnAdapter", [] { return nullptr; }, Value("x"));
    // The class object calls itself "FakeBanner" while the entry is named "Impostor". The lookup
    // turns down such a mismatch.
    tvx::ClassRegistry::shared().registerClass(
        "Impostor", [] { return nullptr; },
        Value(std::make_shared<FakeMediationAdapterClass>("FakeBanner", SetUp::None)));
    TVXRegisterAdapterClass(std::make_shared<FakeMediationAdapterClass>("NoFactory", SetUp::None));
  }
  void TearDown() override {
    // The registry is shared by the whole process, so each name added in SetUp must be listed here
    // or it would leak into later tests.
    for (const char* name : {"FakeBanner", "OldAdapter", "Forwarder", "LegacyAdapter", "BannerEvent", "NotAnAdapter",
                             "Impostor", "NoFactory"}) {
      tvx::ClassRegistry::shared().unregisterClass(name);
    }
    PlatformTest::TearDown();
  }
  // Builds a configuration holding nothing but "adapters", with values of any kind in the list.
  static Value configuration(std::vector<Value> adapters) {
    return Value(tvx::Dictionary{{"adapters", tvx::Array(adapters.begin(), adapters.end())}});
  }
};

TEST_F(ClassLookupTest, ClassForNameChecksTheContract) {
  const std::pair<const char*, bool> cases[] = {
      {"FakeBanner", true},    {"LegacyAdapter", true}, {"BannerEvent", true}, {"Unregistered", false},
      {"NotAnAdapter", false}, {"Impostor", false},     {"NoFactory", false},  {"", false},
  };
  // The name is streamed into the failure text because the loop runs on after a mismatch.
  for (const auto& [name, found] : cases) {
    auto cls = TVXAdapterClassForName(name);
    EXPECT_EQ(cls != nullptr, found) << name;
    if (cls) {
      EXPECT_EQ(cls->className(), name);
    }
  }
  EXPECT_TRUE(TVXClassConformsToProtocol(TVXAdapterClassForName("FakeBanner"), "TVXMediationAdapter"));
  EXPECT_FALSE(TVXClassConformsToProtocol(TVXAdapterClassForName("FakeBanner"), "TVXMAdNetworkAdapter"));
  EXPECT_TRUE(TVXClassConformsToProtocol(TVXAdapterClassForName("LegacyAdapter"), "TVXMAdNetworkAdapter"));
  // A null class conforms to nothing, so the result of a failed lookup can be passed on unchecked.
  EXPECT_FALSE(TVXClassConformsToProtocol(nullptr, "TVXMediationAdapter"));
}

TEST_F(ClassLookupTest, AdapterLookupTable) {
  struct Case {
    std::vector<Value> adapters;
    TVXProtocolToSelectorMap map;
    const char* expected;       // class name, or null
    const char* messagePrefix;  // of the error, when none is found
  };
  const TVXProtocolToSelectorMap legacyMap = {{"TVXMAdNetworkAdapter", "getBannerWithSize:"}};
  // The first rows cover a direct hit, an unknown name skipped in favour of a later one, a
  // hand-over and a legacy match. The rest fail: a class that exists gives the old-API message,
  // and names that all fail to resolve give the list of names.
  const Case cases[] = {
      {{Value("FakeBanner")}, kBannerMap, "FakeBanner", nullptr},
      {{Value("Missing"), Value("FakeBanner")}, kBannerMap, "FakeBanner", nullptr},
      {{Value("Forwarder")}, kBannerMap, "FakeBanner", nullptr},
      {{Value("LegacyAdapter")}, legacyMap, "LegacyAdapter", nullptr},
      {{Value("OldAdapter")}, kBannerMap, nullptr,
       "Ad network adapter OldAdapter implements an old API. Please update the adapter."},
      // Wrong family: a legacy class asked for the current interface.
      {{Value("LegacyAdapter"), Value("OldAdapter")}, kBannerMap, nullptr,
       "Ad network adapter OldAdapter implements an old API."},
      {{Value("Impostor"), Value("NotAnAdapter")}, kBannerMap, nullptr,
       "Cannot find an ad network adapter with the name(s): Impostor, NotAnAdapter."},
      {{Value("A"), Value("B")}, kBannerMap, nullptr, "Cannot find an ad network adapter with the name(s): A, B."},
      {{}, kBannerMap, nullptr, "Cannot find an ad network adapter with the name(s): ."},
  };
  for (const Case& c : cases) {
    tvx::ErrorRef error;
    // Emptied for each case, so that a line logged by an earlier case cannot satisfy the console
    // check below.
    clearConsoleOutput();
    auto cls = TVXAdapterClassFromAdConfiguration(configuration(c.adapters), &error, c.map);
    if (c.expected) {
      // A fatal check, because the next line dereferences the class.
      ASSERT_TRUE(cls) << c.expected;
      EXPECT_EQ(cls->className(), c.expected);
      EXPECT_FALSE(error);
      continue;
    }
    EXPECT_FALSE(cls) << c.messagePrefix;
    ASSERT_TRUE(error) << c.messagePrefix;
    EXPECT_EQ(error->domain(), TVXErrorDomain);
    EXPECT_EQ(error->code(), 8);
    // rfind with position 0 can match only at the start, so this is a prefix test. It lets a row
    // leave out the advice that follows the list of names.
    EXPECT_EQ(error->localizedDescription().rfind(c.messagePrefix, 0), 0u) << error->localizedDescription();
    EXPECT_NE(consoleOutput().find("<Tavrix> " + error->localizedDescription()), std::string::npos);
  }
}

// Both lookups fail here with a null error slot, and neither may write to the console.
TEST_F(ClassLookupTest, NoErrorOutParameterLogsNothing) {
  EXPECT_FALSE(TVXAdapterClassFromAdConfiguration(configuration({Value("A")}), nullptr, kBannerMap));
  EXPECT_FALSE(TVXCustomEventClassWithProtocolFromAdConfiguration(Value(), "TVXCustomEventBanner", nullptr));
  EXPECT_EQ(consoleOutput().find("<Tavrix>"), std::string::npos);
}

TEST_F(ClassLookupTest, CustomEventLookupTable) {
  // The rows cover a match, a custom event of another format, an adapter that is no custom event,
  // an unknown name and a missing name.
  const std::tuple<Value, const char*, const char*> cases[] = {
      {Value("BannerEvent"), "TVXCustomEventBanner", nullptr},
      {Value("BannerEvent"), "TVXCustomEventInterstitial",
       "Custom Event class BannerEvent does not conform to the TVXCustomEventInterstitial protocol."},
      {Value("FakeBanner"), "TVXCustomEventBanner",
       "Custom Event class FakeBanner does not conform to the TVXCustomEventBanner protocol."},
      {Value("Nothing"), "TVXCustomEventBanner", "Cannot find Custom Event class named Nothing."},
      {Value(), "TVXCustomEventBanner", "Cannot find Custom Event class named ."},
  };
  for (const auto& [className, protocol, message] : cases) {
    tvx::Dictionary data;
    // A null Value leaves the key out altogether. The lookup then works with an empty name, hence
    // the expected text "named ." in the last row.
    if (!className.isNull()) data["class_name"] = className;
    tvx::ErrorRef error;
    auto cls =
        TVXCustomEventClassWithProtocolFromAdConfiguration(Value(tvx::Dictionary{{"data", data}}), protocol, &error);
    // A row without a message is one that must succeed.
    if (!message) {
      ASSERT_TRUE(cls);
      EXPECT_EQ(cls->className(), className.stringValue());
      continue;
    }
    EXPECT_FALSE(cls);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 8);
    EXPECT_EQ(error->localizedDescription(), message);
  }
}

TEST_F(ClassLookupTest, AdNetworkClassName) {
  // Two names, so that the test can tell the first entry from the others.
  auto config = configuration({Value("First"), Value("Second")});
  // The given class wins over the configuration: the answer is "FakeBanner" and not "First".
  EXPECT_EQ(TVXAdNetworkClassNameFromAdapterClass(TVXAdapterClassForName("FakeBanner"), config), "FakeBanner");
  EXPECT_EQ(TVXAdNetworkClassNameFromAdapterClass(nullptr, config), "First");
  // An empty list and a configuration that is no dictionary both give nullopt.
  EXPECT_EQ(TVXAdNetworkClassNameFromAdapterClass(nullptr, configuration({})), std::nullopt);
  EXPECT_EQ(TVXAdNetworkClassNameFromAdapterClass(nullptr, Value()), std::nullopt);
}

}  // namespace
