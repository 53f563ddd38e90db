// The request interaction signal ("ms=" and its packed payload, made on the main thread) against
// its bare parts: the same facts read from the platform sources the module reads (those the
// module keeps for the process read once, as it keeps them), written into the same message and
// packed by the module's packer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <optional>
#include <string>

#include "bench/BenchGoals.h"
#include "interaction_signals/InteractionSignals.h"
#include "interaction_signals/SignalDeviceFacts.h"
#include "interaction_signals/SignalMessageWriter.h"
#include "interaction_signals/SignalNetworkSource.h"
#include "interaction_signals/SignalNumbers.h"
#include "interaction_signals/SignalPacker.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Screen.h"
#include "testing/SignalPayloadDecoder.h"

namespace {

// The module adds its platform look-ups by name, its locks and option copies, and the text
// formatting of the answer: small next to the packing.
TVX_BENCH_GOAL("RequestSignal", 1.5);

constexpr char kSdkVersion[] = "zeph-sdk-i-v11.8.0";

void startModule() {
  tvx::Application::sharedApplication()->finishLaunchingForTesting();
  tvx_gig(kSdkVersion);
}

void RequestSignalFramework(benchmark::State& state) {
  startModule();
  std::string out;
  for (auto _ : state) {
    out.clear();
    tvx_gmrs(&out);
    benchmark::DoNotOptimize(out.data());
  }
  if (out.rfind("ms=", 0) != 0 || out == "ms=5") state.SkipWithError("no request signal");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RequestSignalFramework)->Name("RequestSignal/framework");

// The facts a process keeps once read.
struct KeptFacts {
  std::string sdkVersion = kSdkVersion;
  std::optional<std::string> appVersion;
  std::string systemInfo;
  tvx::Value proxySettings;
  uint32_t processors = 0;
  int32_t networkType = 0;
};

KeptFacts readKeptFacts() {
  KeptFacts kept;
  const tvx::Value& version = tvx::Bundle::main()->infoDictionary()[tvx::kBundleShortVersionKey];
  if (version.isString()) kept.appVersion = version.stringValue();
  std::string name = tvx::Device::userInterfaceIdiom() == tvx::UserInterfaceIdiom::Pad ? "iPad" : tvx::Device::model();
  kept.systemInfo = name + " " + tvx::Device::systemVersion();
  kept.proxySettings = tvx::isig::systemProxySettings();
  kept.processors = tvx::isig::activeProcessorCount();
  kept.networkType = tvx::isig::currentNetworkType();
  return kept;
}

void writeMessage(uint32_t field, swf_buffer* message, swf_buffer* into) {
  if (!message) return;
  swf_wm(field, message, into);
  swf_fb(message);
}

// The request signal's fields, each read from its source now, then packed.
int gatherAndPack(const KeptFacts& kept, std::string* out) {
  swf_buffer* b = swf_mb(swf_default_capacity);
  if (!b) return 0;
  ggu_tvx_assd(1, &kept.sdkVersion, b);
  if (kept.appVersion) ggu_tvx_assd(2, &*kept.appVersion, b);
  ggu_tvx_assd(3, &kept.systemInfo, b);
  std::string identifier = tvx::Bundle::main()->bundleIdentifier();
  if (!identifier.empty()) ggu_tvx_assd(4, &identifier, b);
  if (swf_buffer* m = swf_mb(swf_default_capacity)) {
    int64_t first, sinceFirst, sinceLast;
    tvxaus_gaut(&first, &sinceFirst, &sinceLast);
    ggu_tvx_aisd(1, first, m);
    ggu_tvx_aisd(2, sinceFirst, m);
    ggu_tvx_aisd(3, sinceLast, m);
    ggu_tvx_aisd(4, tvxaus_aia() ? 1 : 0, m);
    writeMessage(5, m, b);
  }
  ggu_tvx_aisd(6, ggu_d2i64(tvx::Clock::shared().secondsSinceBoot(), -1), b);
  time_t now = static_cast<time_t>(std::floor(tvx::Clock::shared().secondsSince1970()));
  struct tm local;
  ggu_tvx_aisd(7, localtime_r(&now, &local) ? 1440 + local.tm_gmtoff / 60 : 0, b);
  ggu_tvx_aisd(8, ggi_obv(tvxaus_aia()), b);
  ggu_tvx_aisd(9, kept.processors, b);
  ggu_tvx_aisd(10, tvxns_gps(kept.proxySettings), b);
  ggu_tvx_aisd(11, kept.proxySettings.isDictionary() ? tvxns_gpps(kept.proxySettings) : -1, b);
  ggu_tvx_aisd(12, kept.networkType, b);
  ggu_tvx_aisd(13, static_cast<int32_t>(tvx::Application::sharedApplication()->statusBarOrientation()), b);
  double battery = tvx::Device::batteryLevel();
  ggu_tvx_aisd(14, battery >= 0 ? ggu_d2i32(std::round(battery * 100.0), -1) : -1, b);
  int32_t counts[2] = {tvxis_grc(7), tvxis_grc(8)};
  writeMessage(15, ggu_tvx_mpm(counts), b);
  auto screen = tvx::Screen::mainScreen();
  ggu_tvx_aisd(24, ggu_d2i32(screen->scale() * 100.0, -1), b);
  if (swf_buffer* m = swf_mb(swf_default_capacity)) {
    tvx::Rect bounds = screen->bounds();
    ggu_tvx_aisd(1, ggu_d2i32(bounds.width(), -1), m);
    ggu_tvx_aisd(2, ggu_d2i32(bounds.height(), -1), m);
    writeMessage(25, m, b);
  }
  ggu_tvx_aisd(26, ggu_d2i64(tvx::Clock::shared().secondsSince1970() * 1000.0, -1), b);
  ggu_tvx_aisd(27, 1, b);
  int result = swf_ok(b) ? ggi_ged(b->data, swf_gl(b), out) : 0;
  swf_fb(b);
  return result;
}

void RequestSignalBaseline(benchmark::State& state) {
  startModule();
  KeptFacts kept = readKeptFacts();
  // The same payload as the module's, but for the fields that move (times, the random bits).
  std::string signal, mine;
  tvx_gmrs(&signal);
  auto theirs = tvx::testing::unpackSignalText(signal.substr(3));
  if (!gatherAndPack(kept, &mine) || !theirs) {
    state.SkipWithError("no payload");
    return;
  }
  auto ours = tvx::testing::unpackSignalText(mine);
  if (!ours || ours->size() != theirs->size()) {
    state.SkipWithError("the payload differs in size from the module's");
    return;
  }
  std::string out;
  for (auto _ : state) {
    out.clear();
    gatherAndPack(kept, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RequestSignalBaseline)->Name("RequestSignal/baseline");

}  // namespace
