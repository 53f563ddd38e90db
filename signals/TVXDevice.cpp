/*
 * Gathers facts about the device and the app package and writes them as request signals.
 * Construction reads only the OS version and the Mac flag; create then sends cacheParameters to
 * the main queue, which reads the platform's UI values and passes them to the lock queue for the
 * file and bundle reads. Getters and the signal writer take their copies through that same queue,
 * so they may run before the facts exist and must cope without them. The free functions at the end
 * report disk space and derive a test device identifier.
 */
#include "signals/TVXDevice.h"

#include <algorithm>

#include "foundation/TVXDispatch.h"
#include "foundation/TVXHash.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLUtilities.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Screen.h"
#include "signals/TVXMarketplaceKitSignals.h"
#include "signals/TVXOSSignals.h"

namespace {

// Present only on modified devices.
constexpr const char* kJailbreakIndicatorPath = "/Applications/Cydia.app";
constexpr const char* kAllZeroIdentifier = "00000000-0000-0000-0000-000000000000";

// The patch number is written even when it is 0, so 17.4 becomes "17.4.0".
std::string versionString(const tvx::OperatingSystemVersion& v) {
  return std::to_string(v.majorVersion) + "." + std::to_string(v.minorVersion) + "." + std::to_string(v.patchVersion);
}

bool atLeast(long major, long minor) {
  return tvx::ProcessInfo::isOperatingSystemAtLeastVersion({major, minor, 0});
}

// Looks beside the Documents directory by cutting the last path component: "/a/Documents" leads to
// "/a/iTunesMetadata.plist". A missing file, or contents that do not parse to a dictionary, gives
// an empty dictionary.
tvx::Dictionary readStoreMetadata() {
  auto documents = tvx::FileManager::defaultManager()->pathForDirectory(tvx::SearchPathDirectory::Documents);
  auto parent = documents.substr(0, documents.find_last_of('/'));
  auto data = tvx::FileManager::defaultManager()->readData(parent + "/iTunesMetadata.plist");
  if (!data) return {};
  auto parsed = TVXJSONDeserializeDictionary(data->toString());
  return parsed.isDictionary() ? TVXJSONSafeDictionary(parsed) : tvx::Dictionary();
}

}  // namespace

std::shared_ptr<TVXDevice> TVXDevice::sharedInstance() {
  static std::shared_ptr<TVXDevice> shared = create();
  return shared;
}

// The gathering is scheduled here and not in the constructor because a weak pointer needs an
// object that already has a shared owner. On an unsupported OS nothing is scheduled, so facts_
// stays unset and the getters keep answering their defaults.
std::shared_ptr<TVXDevice> TVXDevice::create() {
  auto device = std::make_shared<TVXDevice>();
  if (TVXMinimumVersionSupport::OSIsSupported()) {
    std::weak_ptr<TVXDevice> weak = device;
    TVXDispatchAsyncSafeMainQueue([weak] {
      if (auto self = weak.lock()) self->cacheParameters();
    });
  }
  return device;
}

// The version string and the Mac flag are const, so they are read later without the lock queue.
// The Mac query is reached only from version 14.0 on, because && stops before it otherwise.
TVXDevice::TVXDevice()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.device", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::Utility)),
      systemVersion_(versionString(tvx::ProcessInfo::operatingSystemVersion())),
      isIOSOnMac_(atLeast(14, 0) && tvx::ProcessInfo::isiOSAppOnMac()) {}

void TVXDevice::cacheParameters() {
  TVX_CHECK_MAIN_THREAD();
  if (tvx::setting(tvx::settings::EnableAppDistributorSignals) && atLeast(17, 4)) {
    auto weakSelf = tvx::weakFrom(this);
    // The distributor arrives on its own schedule, so it is kept apart from Facts and may be set
    // before or after them. An empty answer leaves it unset, which keeps app_distrib out of the
    // signals.
    TVXMarketplaceKitSignals::appDistributorWithCompletionHandler([weakSelf](std::string distributor) {
      auto self = weakSelf.lock();
      if (!self || distributor.empty()) return;
      self->lockQueue_->async([self, distributor] { self->appDistributor_ = distributor; });
    });
  }
  Facts facts;
  facts.languages = tvx::Locale::preferredLanguages();
  facts.model = tvx::Device::model();
  facts.systemName = tvx::Device::systemName();
  facts.submodel = tvx::Device::machineName();
  facts.idiom = static_cast<int64_t>(tvx::Device::userInterfaceIdiom());
  auto screen = tvx::Screen::mainScreen();
  facts.scale = screen->scale();
  facts.portraitBounds = TVXStandardizedMainScreenPortraitBounds();
  // Native pixels per portrait point: a native width of 1170 over 390 points gives 3.0. A zero
  // width falls back to the plain scale and avoids the division.
  facts.nativeScale = facts.portraitBounds.size.width > 0
                          ? screen->nativeBounds().size.width / facts.portraitBounds.size.width
                          : facts.scale;
  auto weakSelf = tvx::weakFrom(this);
  // File and bundle reads happen here to keep them off the main thread. The lambda is mutable
  // because it completes the moved-in facts before storing them.
  lockQueue_->async([weakSelf, facts = std::move(facts)]() mutable {
    auto self = weakSelf.lock();
    if (!self) return;
    facts.iTunesMetadata = readStoreMetadata();
    facts.infoPlist = TVXJSONSafeDictionary(tvx::Bundle::main()->infoDictionary());
    facts.isJailbroken = tvx::FileManager::defaultManager()->fileExistsAtPath(kJailbreakIndicatorPath);
    self->facts_ = std::move(facts);  // published whole
  });
}

std::shared_ptr<TVXSignalSource> TVXDevice::signalSource() {
  auto weakSelf = tvx::weakFrom(this);
  // The source holds the device weakly, so it does not extend its life; once the device is gone
  // the block answers null.
  return std::make_shared<TVXBlockSignalSource>(tvx::DispatchQueue::global(), [weakSelf]() -> TVXSignalRef {
    return weakSelf.lock();
  });
}

// Waits on the serial lock queue, as the getters below do, so none of them may be called from a
// block already running there: it would deadlock.
std::string TVXDevice::deviceSubmodel() const {
  return lockQueue_->sync([&] { return facts_ ? facts_->submodel : std::string(); });
}

int64_t TVXDevice::userInterfaceIdiom() const {
  return lockQueue_->sync([&] { return facts_ ? facts_->idiom : int64_t{0}; });
}

double TVXDevice::mainScreenDensity() const {
  return lockQueue_->sync([&] { return facts_ ? facts_->scale : 0.0; });
}

tvx::Rect TVXDevice::standardizedMainScreenPortraitBounds() const {
  return lockQueue_->sync([&] { return facts_ ? facts_->portraitBounds : tvx::Rect(); });
}

void TVXDevice::addSignalEntriesToMutableDictionary(tvx::Dictionary& d) {
  std::optional<Facts> facts;
  std::optional<std::string> distributor;
  std::optional<tvx::Dictionary> localizedPlist;
  const bool includeLocalizedPlist = tvx::setting(tvx::settings::IncludeLocalizedPlistInSignals);
  // One visit to the lock queue copies everything, so the facts and the distributor belong to the
  // same moment and the dictionary is filled without holding up other readers.
  lockQueue_->sync([&] {
    facts = facts_;
    distributor = appDistributor_;
    if (includeLocalizedPlist) {
      // Read once and kept, so later writes reuse the first result.
      if (!localizedPlist_) localizedPlist_ = TVXJSONSafeDictionary(tvx::Bundle::main()->localizedInfoDictionary());
      localizedPlist = localizedPlist_;
    }
  });
  auto bundle = tvx::Bundle::main();
  // An iPad that reports the phone idiom is running an iPhone app in compatibility mode. The key
  // is written only when that holds.
  if (facts && facts->model == "iPad" && facts->idiom == static_cast<int64_t>(tvx::UserInterfaceIdiom::Phone)) {
    d["ios_ipadc"] = true;
  }
  // Written even before the facts exist, as 0, whereas the keys in the block below are then
  // missing altogether.
  d["interface_idiom"] = facts ? facts->idiom : int64_t{0};
  d["pn"] = bundle->bundleIdentifier();
  d["vc"] = bundle->shortVersionString();
  d["app_build_number"] = bundle->buildVersion();
  if (facts) {
    d["ios_metadata"] = facts->iTunesMetadata;
    d["ios_info_plist"] = facts->infoPlist;
    if (facts->isJailbroken) d["ios_jb"] = true;
    d["platform"] = facts->model;
    d["sys_name"] = facts->systemName;
    d["submodel"] = facts->submodel;
    tvx::Array languages(facts->languages.begin(), facts->languages.end());
    d["hl_list"] = std::move(languages);
    d["u_sd"] = facts->scale;
    d["u_nsd"] = facts->nativeScale;
  }
  if (localizedPlist) d["local_ios_info_plist"] = *localizedPlist;
  if (distributor) d["app_distrib"] = *distributor;
  d["os_version"] = systemVersion_;
  d["is_ios_on_mac"] = isIOSOnMac_;
  d["app_switched"] = tvx::Application::sharedApplication()->appSwitched();
  d["binary_arch"] = "arm64";
  if (tvx::setting(tvx::settings::EnableDiskSpaceSignals)) {
    tvx::ErrorRef error;
    auto disk = TVXDiskUsageStatisticsWithError(&error);
    // Disk space is measured anew for each write, and a result that comes with an error is
    // dropped.
    if (disk && !error) d["disk"] = *disk;
  }
}

std::map<std::string, bool> TVXDevice::canOpenURLStrings(const std::vector<std::string>& strings) const {
  TVX_CHECK_MAIN_THREAD();
  std::map<std::string, bool> answers;
  auto schemes = tvx::Bundle::main()->objectForInfoDictionaryKey("LSApplicationQueriesSchemes");
  for (const auto& string : strings) {
    bool open = false;
    if (auto url = TVXURLFromString(string)) {
      // The declared list is checked first, so the application is asked only about schemes it has
      // declared. A string that is no URL stays false, and repeated strings share one entry in the
      // answer.
      bool declared = std::any_of(schemes.arrayValue().begin(), schemes.arrayValue().end(), [&](const tvx::Value& s) {
        return s.isString() && s.stringValue() == url->scheme();
      });
      open = declared && tvx::Application::sharedApplication()->canOpenURL(*url);
    }
    answers[string] = open;
  }
  return answers;
}


bool TVXIsSimulator() { return false; }

int64_t TVXTransparencyAuthorizationStatus() { return -1; }

// Either failure posts an error event and returns no value, which makes the signal writer leave
// out the disk entry.
std::optional<tvx::Dictionary> TVXDiskUsageStatisticsWithError(tvx::ErrorRef* error) {
  auto manager = tvx::FileManager::defaultManager();
  auto documents = manager->pathForDirectory(tvx::SearchPathDirectory::Documents);
  if (documents.empty()) {
    TVXPostErrorEvent(nullptr, "Failed to get directory path information.");
    return std::nullopt;
  }
  auto attributes = manager->attributesOfFileSystemForPath(documents, error);
  if (!attributes) {
    TVXPostErrorEvent(nullptr, "Failed to obtain system memory info.");
    return std::nullopt;
  }
  return tvx::Dictionary{{"disk_free_bytes", static_cast<unsigned long long>(attributes->freeSize)},
                         {"disk_total_bytes", static_cast<unsigned long long>(attributes->totalSize)}};
}

std::string TVXTestDeviceIdentifierWithDeviceIdentifier(const std::string& identifier) {
  std::string source = identifier;
  // The vendor identifier steps in before hashing, and if that is missing too the result is "" and
  // not a digest of nothing.
  if (source.empty() || source == kAllZeroIdentifier) source = TVXOSSignals::sharedInstance()->vendorString().value_or("");
  if (source.empty()) return "";
  return TVXMD5StringForNSString(source).value_or("");
}

std::string TVXTestDeviceIdentifier() {
  // A missing device identifier is passed on as "", which triggers the vendor fallback.
  return TVXTestDeviceIdentifierWithDeviceIdentifier(TVXOSSignals::sharedInstance()->deviceString().value_or(""));
}
