/*
 * Checks the request entries a device writes and the helpers near it: URL scheme answers,
 * distributor strings and the hashed test device identifier. A test sets the fake model, locale,
 * bundle or settings values it needs, then makes a device and lets queued work finish before
 * reading the entries, because part of the facts arrive through the main queue. Entries go into a
 * new dictionary at each read, so an absent key means that the device did not write it. Tests that
 * need no gathered facts skip the wait.
 */
#include "signals/TVXDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "foundation/TVXHash.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Screen.h"
#include "settings/TVXSettings.h"
#include "signals/TVXMarketplaceKitSignals.h"
#include "signals/TVXOSSignals.h"
#include "testing/EventRecorder.h"
#include "testing/SignalsTest.h"

namespace {

using tvx::Dictionary;
using tvx::Value;

// Holds no device of its own: a test that changes an override makes another device, so facts
// gathered under the old values cannot answer for the new ones.
class TVXDeviceTest : public tvx::testing::SignalsTest {
 protected:
  // A device made now, once its facts are gathered.
  std::shared_ptr<TVXDevice> gatheredDevice() {
    auto device = TVXDevice::create();
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and
    // cannot be used in a function that returns one.
    EXPECT_TRUE(runUntilIdle());
    return device;
  }

  static Dictionary entries(const std::shared_ptr<TVXDevice>& device) {
    Dictionary d;
    device->addSignalEntriesToMutableDictionary(d);
    return d;
  }
};

// An iPad model that reports the phone idiom is the compatibility case, for which "ios_ipadc" is
// expected to be true. The overrides are set before the device is made, since it may gather its
// facts as soon as it exists.
TEST_F(TVXDeviceTest, WritesTheStandInDevicesFacts) {
  tvx::Device::setModelForTesting("iPad", "iPad13,1");
  tvx::Device::setUserInterfaceIdiomForTesting(tvx::UserInterfaceIdiom::Phone);
  tvx::Device::setSystemVersionForTesting("16.2");
  tvx::Locale::setPreferredLanguagesForTesting({"de-DE", "en-US"});
  tvx::Screen::mainScreen()->setScaleForTesting(2);
  setInfoPlistValue("CFBundleShortVersionString", "4.5");
  setInfoPlistValue("CFBundleVersion", "451");
  // The metadata file belongs beside the Documents directory, not in it. Cutting at the last slash
  // turns "/c/Documents" into "/c", which gives "/c/iTunesMetadata.plist".
  auto documents = tvx::FileManager::defaultManager()->pathForDirectory(tvx::SearchPathDirectory::Documents);
  tvx::FileManager::defaultManager()->writeData(tvx::Data::fromString(R"({"itemId": 42, "bundleVersion": "4.5"})"),
                                                documents.substr(0, documents.rfind('/')) + "/iTunesMetadata.plist");

  auto d = entries(gatheredDevice());
  // Values are compared with their types. The system version "16.2" is expected in three parts,
  // "16.2.0", and the screen scale 2 as the double 2.0.
  const std::pair<const char*, Value> expected[] = {
      {"ios_ipadc", true},
      {"interface_idiom", 0},
      {"pn", tvx::testing::kTestBundleIdentifier},
      {"vc", "4.5"},
      {"app_build_number", "451"},
      {"ios_metadata", Value::dictionary({{"itemId", 42}, {"bundleVersion", "4.5"}})},
      {"platform", "iPad"},
      {"sys_name", "iOS"},
      {"submodel", "iPad13,1"},
      {"hl_list", Value::array({"de-DE", "en-US"})},
      {"os_version", "16.2.0"},
      {"is_ios_on_mac", false},
      {"app_switched", false},
      {"binary_arch", "arm64"},
      {"u_sd", 2.0},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(d[key], value) << key;
  EXPECT_EQ(d["ios_info_plist"]["CFBundleVersion"], Value("451"));
  // Just the type is checked, as the test sets no value for this entry.
  EXPECT_TRUE(d["u_nsd"].isDouble());
  // Never sent on this device or with the defaults.
  for (const char* key : {"ios_jb", "disk", "app_distrib"}) EXPECT_FALSE(d.contains(key)) << key;
}

TEST_F(TVXDeviceTest, LocalizedInfoPlistOfThePreferredLanguageIsReadOnceWhileTheSettingIsOn) {
  // The lambda returns nothing, so ASSERT_TRUE compiles here; a failure leaves the lambda but not
  // the test, which goes on to the expectations below.
  auto write = [](const std::string& folder, const std::string& json) {
    const std::string dir = tvx::Bundle::main()->bundlePath() + "/" + folder + ".lproj";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/InfoPlist.json";
    ASSERT_TRUE(tvx::FileManager::defaultManager()->writeData(tvx::Data::fromString(json), path));
  };
  // No "fr-CA" folder is written, so the device has to drop the region and find "fr". The "Base"
  // folder also exists, which shows that the language match wins over it.
  tvx::Locale::setPreferredLanguagesForTesting({"fr-CA", "en"});
  write("Base", R"({"CFBundleDisplayName": "App"})");
  write("fr", R"({"CFBundleDisplayName": "Appli"})");
  auto device = gatheredDevice();
  EXPECT_EQ(entries(device)["local_ios_info_plist"], Value::dictionary({{"CFBundleDisplayName", "Appli"}}));
  // Rewrites the file after the first read. The same device must still answer "Appli", so the
  // entry comes from what it kept and not from the disk.
  write("fr", R"({"CFBundleDisplayName": "Changed"})");
  EXPECT_EQ(entries(device)["local_ios_info_plist"]["CFBundleDisplayName"], Value("Appli"));  // read once

  // Neither "de" nor a regional form of it has a folder, so the lookup ends at "Base". A new
  // device is needed, because the first one keeps its French text.
  tvx::Locale::setPreferredLanguagesForTesting({"de"});
  EXPECT_EQ(entries(gatheredDevice())["local_ios_info_plist"], Value::dictionary({{"CFBundleDisplayName", "App"}}));
  // The files are still on disk here, so the missing entry is the effect of the setting alone.
  tvx::setSetting(tvx::settings::IncludeLocalizedPlistInSignals, false);
  EXPECT_FALSE(entries(gatheredDevice()).contains("local_ios_info_plist"));
}

// The two absences differ: the flag is left out altogether, while the metadata entry is still
// written as an empty dictionary. The version and submodel are the fixture's defaults, with no
// override set.
TEST_F(TVXDeviceTest, PhoneWithoutMetadataSendsNoCompatibilityFlagAndEmptyMetadata) {
  auto d = entries(gatheredDevice());
  EXPECT_FALSE(d.contains("ios_ipadc"));
  EXPECT_EQ(d["ios_metadata"], Value::dictionary());
  EXPECT_EQ(d["os_version"], Value("17.0.0"));
  EXPECT_EQ(d["submodel"], Value("iPhone15,2"));
}

TEST_F(TVXDeviceTest, BeforeTheFactsArriveOnlyLiveEntriesAreWritten) {
  // Made off the main thread: the facts wait for the main queue.
  std::shared_ptr<TVXDevice> device;
  // The join makes the device ready to use here, but the main queue has not run since, so the
  // block that brings the facts is still waiting.
  std::thread([&] { device = TVXDevice::create(); }).join();
  auto d = entries(device);
  // The bundle identifier and system version do not depend on that block, so they are present at
  // once.
  EXPECT_EQ(d["pn"], Value(tvx::testing::kTestBundleIdentifier));
  EXPECT_EQ(d["os_version"], Value("17.0.0"));
  for (const char* key : {"platform", "ios_metadata", "ios_info_plist", "hl_list", "u_sd"}) {
    EXPECT_FALSE(d.contains(key)) << key;
  }
  // Running the queue delivers the facts to the same device; it does not have to be made again.
  ASSERT_TRUE(runUntilIdle());
  EXPECT_TRUE(entries(device).contains("platform"));
}

TEST_F(TVXDeviceTest, DiskStatisticsFollowTheSettingAndTheRealFileSystem) {
  // Has to be turned on: with the default settings the first test expects no "disk" entry.
  tvx::setSetting(tvx::settings::EnableDiskSpaceSignals, true);
  auto disk = entries(gatheredDevice())["disk"];
  ASSERT_TRUE(disk.isDictionary());
  // The numbers come from the machine that runs the test, so just their relation is fixed: a total
  // above zero and free space no larger than the total.
  EXPECT_GT(disk["disk_total_bytes"].integerValue(), 0);
  EXPECT_LE(disk["disk_free_bytes"].integerValue(), disk["disk_total_bytes"].integerValue());
}

TEST_F(TVXDeviceTest, AppDistributorOnNewerSystemsIsNoneWithoutAService) {
  // The version matters: at 16.2 the first test expects no "app_distrib" entry, at 17.4 it is
  // written. Its value is "none" because the query ends without a kind.
  tvx::Device::setSystemVersionForTesting("17.4");
  EXPECT_EQ(entries(gatheredDevice())["app_distrib"], Value("none"));
  tvx::setSetting(tvx::settings::EnableAppDistributorSignals, false);
  EXPECT_FALSE(entries(gatheredDevice()).contains("app_distrib"));
}

TEST_F(TVXDeviceTest, DistributorKindsMapToTheirStrings) {
  using Kind = TVXAppDistributorKind;
  // The identifier is passed in each case but may show up for Marketplace alone. A kind that is
  // not recognised gives "unknown", which is distinct from no kind at all, "none".
  const std::pair<std::optional<Kind>, const char*> cases[] = {
      {Kind::AppStore, "appStore"}, {Kind::TestFlight, "testFlight"}, {Kind::Marketplace, "com.example.market"},
      {Kind::Other, "other"},       {Kind::Unrecognised, "unknown"},  {std::nullopt, "none"},
  };
  for (const auto& [kind, expected] : cases) {
    EXPECT_EQ(TVXMarketplaceKitSignals::appDistributorString(kind, "com.example.market"), expected);
  }
}

TEST_F(TVXDeviceTest, CanOpenOnlyDeclaredSchemes) {
  setInfoPlistValue("LSApplicationQueriesSchemes", Value::array({"declared"}));
  auto app = tvx::Application::sharedApplication();
  // Both schemes have an app installed, so the different answers can come from the declaration in
  // the Info.plist and from nothing else.
  app->installAppForSchemeForTesting("declared");
  app->installAppForSchemeForTesting("undeclared");
  // The system would open any https URL: undeclared, it is still answered NO.
  auto answers = TVXDevice::create()->canOpenURLStrings({"declared://x", "undeclared://x", "https://a.example/", "not a url"});
  // The whole map is compared: each input string gets an answer, and text that is no URL is
  // answered false instead of being left out.
  EXPECT_EQ(answers, (std::map<std::string, bool>{
                         {"declared://x", true}, {"undeclared://x", false}, {"https://a.example/", false}, {"not a url", false}}));
  // An undeclared scheme is answered without asking the system.
  EXPECT_EQ(app->canOpenURLQueriesForTesting(), std::vector<std::string>{"declared://x"});
}

TEST_F(TVXDeviceTest, TestDeviceIdentifierFallsBackToTheVendorIdentifier) {
  auto vendor = tvx::UUID::parse("12345678-1234-1234-1234-123456789ABC");
  tvx::Device::setIdentifierForVendorForTesting(vendor);
  // The hash is taken over the upper-case text form of the identifier, not over its 16 raw bytes,
  // so a change of letter case would change the result.
  const std::string vendorHash = *TVXMD5StringForNSString("12345678-1234-1234-1234-123456789ABC");
  EXPECT_EQ(TVXTestDeviceIdentifierWithDeviceIdentifier("00000000-0000-0000-0000-000000000000"), vendorHash);
  EXPECT_EQ(TVXTestDeviceIdentifierWithDeviceIdentifier(""), vendorHash);
  EXPECT_EQ(TVXTestDeviceIdentifier(), vendorHash);  // no advertising identifier here
  auto id = TVXTestDeviceIdentifierWithDeviceIdentifier("ABCDEF01-0000-0000-0000-000000000001");
  EXPECT_EQ(id, *TVXMD5StringForNSString("ABCDEF01-0000-0000-0000-000000000001"));
  // An MD5 digest has 16 bytes, written as 32 hexadecimal digits.
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id, TVXTestDeviceIdentifierWithDeviceIdentifier("ABCDEF01-0000-0000-0000-000000000001"));
}

TEST_F(TVXDeviceTest, TestDeviceIdentifierIsEmptyWithoutAnyIdentifier) {
  // Takes away the fallback that the previous test relies on.
  tvx::Device::setIdentifierForVendorForTesting(std::nullopt);
  EXPECT_EQ(TVXTestDeviceIdentifierWithDeviceIdentifier(""), "");
}

}  // namespace
