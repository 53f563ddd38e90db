#include "interaction_signals/SignalDeviceFacts.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>

#include "interaction_signals/SignalNameScrambler.h"
#include "interaction_signals/SignalNetworkSource.h"
#include "interaction_signals/SignalNumbers.h"
#include "interaction_signals/SignalPacker.h"
#include "interaction_signals/SignalPlatformLookup.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/uikit/Application.h"

namespace {

using tvx::isig::ScrambledName;

constexpr ScrambledName kDeviceClass("UIDevice");
constexpr ScrambledName kCurrentDevice("currentDevice");
constexpr ScrambledName kModel("model");
constexpr ScrambledName kIdiom("userInterfaceIdiom");
constexpr ScrambledName kSystemVersion("systemVersion");
constexpr ScrambledName kBatteryLevel("batteryLevel");
constexpr ScrambledName kProcessInfoClass("NSProcessInfo");
constexpr ScrambledName kSystemUptime("systemUptime");
constexpr ScrambledName kProcessorCount("activeProcessorCount");
constexpr ScrambledName kApplicationClass("UIApplication");
constexpr ScrambledName kOrientation("statusBarOrientation");

std::atomic<ggs_cls> sDeviceClass{nullptr}, sProcessInfoClass{nullptr}, sApplicationClass{nullptr};
std::atomic<ggs_sel> sCurrentDevice{nullptr}, sModel{nullptr}, sIdiom{nullptr}, sSystemVersion{nullptr},
    sBatteryLevel{nullptr}, sSystemUptime{nullptr}, sProcessorCount{nullptr}, sOrientation{nullptr};

bool answers(const char* cls, std::atomic<ggs_cls>* clsSlot, const char* sel, std::atomic<ggs_sel>* selSlot) {
  return ggs_tvx_rs(ggs_tvx_gcl(cls, clsSlot), ggs_tvx_gsl(sel, selSlot));
}

bool hasDevice() { return answers(kDeviceClass.c_str(), &sDeviceClass, kCurrentDevice.c_str(), &sCurrentDevice); }

bool deviceAnswers(const char* sel, std::atomic<ggs_sel>* slot) {
  return answers(kDeviceClass.c_str(), &sDeviceClass, sel, slot);
}

std::mutex gCacheMutex;
std::optional<tvx::Value> gInfoDictionary;     // guarded by gCacheMutex
std::optional<std::string> gAppVersion;        // guarded by gCacheMutex
std::optional<std::string> gSystemInfo;        // guarded by gCacheMutex
std::optional<int32_t> gNetworkType;           // guarded by gCacheMutex

// A test starts without the facts an earlier one cached.
const bool kResetHookRegistered = tvx::registerResetHook("interaction_signals.facts", [] {
  std::lock_guard<std::mutex> lock(gCacheMutex);
  gInfoDictionary.reset();
  gAppVersion.reset();
  gSystemInfo.reset();
  gNetworkType.reset();
});

std::mutex gBatteryMutex;

std::atomic<int64_t> gFirstActive{-1};
std::atomic<int64_t> gLastActive{-1};
std::atomic<bool> gActive{false};

int64_t nowSeconds() { return static_cast<int64_t>(std::floor(tvx::Clock::shared().secondsSince1970())); }

}  // namespace

std::optional<std::string> tvxais_gavn() {
  std::lock_guard<std::mutex> lock(gCacheMutex);
  if (gAppVersion) return gAppVersion;
  if (!gInfoDictionary) {
    tvx::Value info = tvx::Bundle::main()->infoDictionary();
    if (!info.isDictionary()) return std::nullopt;
    gInfoDictionary = info;
  }
  const tvx::Value& version = (*gInfoDictionary)[tvx::kBundleShortVersionKey];
  if (!version.isString()) return std::nullopt;
  gAppVersion = version.stringValue();
  return gAppVersion;
}

std::optional<std::string> tvxais_gsi() {
  std::lock_guard<std::mutex> lock(gCacheMutex);
  if (gSystemInfo) return gSystemInfo;
  if (!hasDevice()) return std::nullopt;
  std::optional<std::string> name, version;
  if (deviceAnswers(kModel.c_str(), &sModel)) name = tvx::Device::model();
  if (deviceAnswers(kIdiom.c_str(), &sIdiom) && tvx::Device::userInterfaceIdiom() == tvx::UserInterfaceIdiom::Pad) {
    name = "iPad";
  }
  if (deviceAnswers(kSystemVersion.c_str(), &sSystemVersion)) version = tvx::Device::systemVersion();
  if (name && version) gSystemInfo = *name + " " + *version;
  return gSystemInfo;
}

std::optional<std::string> tvxais_gai() {
  std::string identifier = tvx::Bundle::main()->bundleIdentifier();
  if (identifier.empty()) return std::nullopt;
  return identifier;
}

void tvxaus_asa() {
  int64_t now = nowSeconds();
  gLastActive = now;
  gActive = true;
  int64_t unset = -1;
  gFirstActive.compare_exchange_strong(unset, now);
}

void tvxaus_asi() {
  gLastActive = -1;
  gActive = false;
}

void tvxaus_rsus() {
  gActive = false;
  gFirstActive = -1;
  gLastActive = -1;
}

int64_t tvxaus_gaut(int64_t* first, int64_t* sinceFirst, int64_t* sinceLast) {
  int64_t now = nowSeconds();
  int64_t f = gFirstActive, l = gLastActive;
  if (first) *first = f;
  if (sinceFirst) *sinceFirst = f > 0 && now >= f ? now - f : -1;
  if (sinceLast) *sinceLast = l > 0 && now >= l ? now - l : -1;
  return now;
}

bool tvxaus_aia() { return gActive; }

int64_t tvxaus_tsbis() {
  double boot = tvx::Clock::shared().secondsSinceBoot();
  if (!(boot > 0)) return -1;
  return ggu_d2i64(boot, -1);
}

double tvxaus_tsbes() {
  if (!answers(kProcessInfoClass.c_str(), &sProcessInfoClass, kSystemUptime.c_str(), &sSystemUptime)) return -1;
  return tvx::ProcessInfo::systemUptime();
}

int32_t ggi_tzuompod() {
  time_t now = static_cast<time_t>(nowSeconds());
  struct tm local;
  if (!localtime_r(&now, &local)) return 0;
  // tm_gmtoff already includes the daylight-saving hour.
  return static_cast<int32_t>(1440 + local.tm_gmtoff / 60);
}

int32_t ggi_obv(bool flag) {
  int32_t r = static_cast<int32_t>(ggi_mr() % 64) + 1;
  return flag ? (r | 0x10) : (r & ~0x10);
}

uint32_t tvxcs_gnop() {
  if (!answers(kProcessInfoClass.c_str(), &sProcessInfoClass, kProcessorCount.c_str(), &sProcessorCount)) return 0;
  return tvx::isig::activeProcessorCount();
}

int32_t tvxbs_gbi() {
  std::lock_guard<std::mutex> lock(gBatteryMutex);
  if (!deviceAnswers(kBatteryLevel.c_str(), &sBatteryLevel)) return -1;
  double level = tvx::Device::batteryLevel();
  if (!(level >= 0)) return -1;
  return ggu_d2i32(std::round(level * 100.0), -1);
}

int32_t tvxns_gps(const tvx::Value& proxySettings) {
  if (!proxySettings.isDictionary()) return 2;
  for (const char* key : {"HTTPProxy", "HTTPSProxy"}) {
    const tvx::Value& v = proxySettings[key];
    if (v.isString() && !v.stringValue().empty()) return 1;
  }
  return 0;
}

int32_t tvxns_gpps(const tvx::Value& proxySettings) {
  const tvx::Value& scoped = proxySettings["__SCOPED__"];
  for (const auto& [name, value] : scoped.dictionaryValue()) {
    for (const char* prefix : {"tap", "tun", "ppp", "ipsec", "utun"}) {
      if (name.rfind(prefix, 0) == 0) return 1;
    }
  }
  return 0;
}

void tvxns_rnt() {
  std::lock_guard<std::mutex> lock(gCacheMutex);
  gNetworkType.reset();
}

int32_t tvxns_gnt() {
  std::lock_guard<std::mutex> lock(gCacheMutex);
  if (!gNetworkType) gNetworkType = tvx::isig::currentNetworkType();
  return *gNetworkType;
}

int32_t tvxns_gvs() {
  tvx::Value settings = tvx::isig::systemProxySettings();
  if (!settings.isDictionary()) return -1;
  return tvxns_gpps(settings);
}

bool tvxos_idoe() {
  return tvx::isMainThread() &&
         answers(kApplicationClass.c_str(), &sApplicationClass, kOrientation.c_str(), &sOrientation);
}

int32_t tvxos_gdo() {
  if (!tvxos_idoe()) return -1;
  return static_cast<int32_t>(tvx::Application::sharedApplication()->statusBarOrientation());
}
