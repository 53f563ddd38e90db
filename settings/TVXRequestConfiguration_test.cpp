/*
 * Checks the request configuration as an app uses it: plain values, reads during writes, the
 * test-device answer and the first-party identifier switch. The fixture pins the vendor identifier
 * and the model, which makes this device's test identifier predictable. The table and switch cases
 * work on the configuration held by the SDK's entry object, since the test-device check reads its
 * list from there.
 */
#include "TavrixMobileAds/TVXRequestConfiguration.h"

#include <gtest/gtest.h>

#include <thread>

#include "TavrixMobileAds/TVXMobileAds.h"
#include "core/TVXApplication.h"
#include "foundation/TVXHash.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UUID.h"
#include "settings/TVXRequestConfigurationSeams.h"
#include "testing/PlatformTest.h"

namespace {

// The identifier the fixture gives this device; the one below belongs to a device that is only
// asked about.
constexpr const char* kVendor = "12345678-1234-1234-1234-123456789ABC";
constexpr const char* kOtherDevice = "ABCDEF01-0000-0000-0000-000000000001";

class TVXRequestConfigurationTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    tvx::Device::setIdentifierForVendorForTesting(tvx::UUID::parse(kVendor));
    tvx::Device::setModelForTesting("iPhone", "iPhone15,2");  // not a simulator
  }
  // Test-device lists hold the MD5 text of an identifier, not the identifier. The result is
  // dereferenced unchecked, which the fixed inputs here allow.
  static std::string digest(const char* id) { return *TVXMD5StringForNSString(id); }
};

TEST_F(TVXRequestConfigurationTest, ValuesStartUnsetAndAWriteIsSeenByTheNextRead) {
  TVXRequestConfiguration configuration;
  EXPECT_EQ(configuration.tagForUnderAgeOfConsent(), std::nullopt);
  EXPECT_EQ(configuration.tagForChildDirectedTreatment(), std::nullopt);
  EXPECT_EQ(configuration.publisherPrivacyPersonalizationState(), 0);
  EXPECT_EQ(configuration.maxAdContentRating(), std::nullopt);
  EXPECT_EQ(configuration.testDeviceIdentifiers(), std::nullopt);

  configuration.setTagForChildDirectedTreatment(true);
  // Read straight after the write with no waiting: the read queues behind the write on the same
  // serial queue.
  EXPECT_EQ(configuration.tagForChildDirectedTreatment(), true);
  configuration.setTagForUnderAgeOfConsent(false);
  configuration.setPublisherPrivacyPersonalizationState(2);
  configuration.setMaxAdContentRating(TVXMaxAdContentRatingTeen);
  configuration.setTestDeviceIdentifiers(std::vector<std::string>{"a"});
  // An explicit false must come back as false and not as unset; the optional keeps the two apart.
  EXPECT_EQ(configuration.tagForUnderAgeOfConsent(), false);
  EXPECT_EQ(configuration.publisherPrivacyPersonalizationState(), 2);
  EXPECT_EQ(configuration.maxAdContentRating(), "T");
  EXPECT_EQ(configuration.testDeviceIdentifiers(), std::vector<std::string>{"a"});
  // Writing nullopt is the way back to unset.
  configuration.setTagForChildDirectedTreatment(std::nullopt);
  EXPECT_EQ(configuration.tagForChildDirectedTreatment(), std::nullopt);
}

// The rating and the test devices live on the lock queue like the tags: readers on other threads
// always get a whole copy (a sanitizer build shows a race here otherwise).
TEST_F(TVXRequestConfigurationTest, ConcurrentReadersGetWholeCopies) {
  auto configuration = std::make_shared<TVXRequestConfiguration>();
  // The lists differ in length and content, so a mixture of both would equal neither.
  const std::vector<std::string> one{"a"}, two{"b", "c"};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      configuration->setTestDeviceIdentifiers(i % 2 ? one : two);
      configuration->setMaxAdContentRating(i % 2 ? "G" : "MA");
    }
  });
  for (int i = 0; i < 2000; ++i) {
    auto devices = configuration->testDeviceIdentifiers();
    auto rating = configuration->maxAdContentRating();
    // Still unset when the reader gets there before the first write. List and rating are checked
    // separately because they are separate writes and may come from different rounds.
    if (devices) {
      EXPECT_TRUE(*devices == one || *devices == two);
    }
    if (rating) {
      EXPECT_TRUE(*rating == "G" || *rating == "MA");
    }
  }
  // The thread refers to locals of this function, so it has to end before they do.
  writer.join();
}

TEST_F(TVXRequestConfigurationTest, TestDeviceTable) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> devices;  // of the shared configuration
    std::optional<std::string> asked;                 // nullopt: this device
    bool vendorPresent;
    bool expected;
  };
  // The fifth row lists the first 31 of the digest's 32 characters, and a partial entry must not
  // match. The last row takes the vendor identifier away and lists "": the empty identifier has to
  // be turned down before it is compared, or it would match.
  const Case cases[] = {
      {"nothing configured", std::nullopt, std::nullopt, true, false},
      {"this device listed", std::vector<std::string>{"x", digest(kVendor)}, std::nullopt, true, true},
      {"another device asked", std::vector<std::string>{digest(kVendor)}, kOtherDevice, true, false},
      {"another device listed and asked", std::vector<std::string>{digest(kOtherDevice)}, kOtherDevice, true, true},
      {"listed in another case", std::vector<std::string>{digest(kVendor).substr(0, 31)}, std::nullopt, true, false},
      {"no identifier at all", std::vector<std::string>{""}, std::nullopt, false, false},
  };
  auto shared = TVXMobileAds::sharedInstance()->requestConfiguration();
  TVXRequestConfiguration other;  // any configuration answers from the shared one's list
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set in every round, as is the list below, so that no row inherits the device or the list of
    // the one before.
    tvx::Device::setIdentifierForVendorForTesting(c.vendorPresent ? tvx::UUID::parse(kVendor) : std::nullopt);
    shared->setTestDeviceIdentifiers(c.devices);
    EXPECT_EQ(shared->isConfiguredTestDeviceWithDeviceIdentifier(c.asked), c.expected);
    EXPECT_EQ(other.isConfiguredTestDeviceWithDeviceIdentifier(c.asked), c.expected);
    // Start-up's test mode asks the same question.
    std::string asked = c.asked.value_or("");
    // This call takes a pointer, with null meaning this device, so the optional is translated; the
    // string it points to outlives the call.
    EXPECT_EQ(TVXApplication::sharedInstance()->testModeWithDeviceIdentifier(c.asked ? &asked : nullptr).isConfiguredTestDevice,
              c.expected);
  }
}

TEST_F(TVXRequestConfigurationTest, FirstPartyIDSwitchReachesItsHandler) {
  std::vector<bool> calls;
  // The handler is called during the setter, so the calls can be compared without running the
  // loop. It refers to a local vector and must be removed before the test ends.
  tvx::setPublisherFirstPartyIDHandler([&](bool enabled) { calls.push_back(enabled); });
  auto configuration = TVXMobileAds::sharedInstance()->requestConfiguration();
  configuration->setPublisherFirstPartyIDEnabled(false);
  configuration->setPublisherFirstPartyIDEnabled(true);
  tvx::setPublisherFirstPartyIDHandler(nullptr);
  configuration->setPublisherFirstPartyIDEnabled(false);  // no handler: nothing
  EXPECT_EQ(calls, (std::vector<bool>{false, true}));
  EXPECT_EQ(TVXMobileAds::sharedInstance()->requestConfiguration(), configuration);  // made once
}

}  // namespace
