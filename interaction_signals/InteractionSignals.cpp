/*
 * Turns device, app, touch and view facts into the "ms=" text of the request, click and view
 * signals. An entry point hands its mask to takeSignal, which copies the options and version under
 * gStateMutex and may widen the mask; buildSignal then writes one field per mask bit into a buffer
 * and packs it, and the text is appended to the caller's string. tvx_gcig prepares what the
 * signals read: options, lifecycle observers and the identifier counter store. ggi_r resets the
 * usage times and closes the store, but leaves the options, the version and the kept string in
 * place.
 */
#include "interaction_signals/InteractionSignals.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "interaction_signals/SignalDeviceFacts.h"
#include "interaction_signals/SignalMessageWriter.h"
#include "interaction_signals/SignalNameScrambler.h"
#include "interaction_signals/SignalNetworkSource.h"
#include "interaction_signals/SignalNumbers.h"
#include "interaction_signals/SignalPacker.h"
#include "interaction_signals/SignalTouchTracking.h"
#include "interaction_signals/SignalViewFacts.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Application.h"

const char* const tvx_gsk_ep = "key_1";
const char* const tvx_gsk_evcs = "key_2";
const char* const tvx_gsk_evos = "key_3";
const char* const tvx_gsk_evs = "key_4";
const char* const tvx_gsk_efds = "key_5";
const char* const tvx_gsk_eids = "key_6";
const char* const tvx_gsk_esfs = "key_7";

namespace {

using tvx::isig::ScrambledName;

constexpr ScrambledName kLaunchNotification("UIApplicationDidFinishLaunchingNotification");
constexpr ScrambledName kActiveNotification("UIApplicationDidBecomeActiveNotification");
constexpr ScrambledName kResignNotification("UIApplicationWillResignActiveNotification");

// 0x7F shifted by 15 covers bits 15 to 21, so the set is bit 12 and bits 15 to 23. A mask that
// touches any of them can be read only on the main thread; takeSignal checks this.
constexpr uint32_t kMainThreadFacts = (1u << 12) | (0x7Fu << 15) | (1u << 21) | (1u << 22) | (1u << 23);

std::mutex gStateMutex;
bool gStarted = false;                       // guarded by gStateMutex
tvx::Value gOptions;                         // guarded by gStateMutex
std::optional<std::string> gSdkVersion;      // guarded by gStateMutex
std::optional<std::string> gKeptString;      // guarded by gStateMutex
std::once_flag gObserversOnce;
std::vector<tvx::NotificationObserverTokenRef>* gObservers = nullptr;  // set once, kept for the process
std::atomic<size_t> gObserverRegistrations{0};

gd_handle gHandle;  // every access through the gd_ functions, under the store mutex

// The start-up step: an app that is active already counts as having become active.
void startUp() {
  // Runs at module start and again on the launch notification: a module started before the app is
  // active finds nothing to record the first time.
  auto step = [] {
    if (tvx::Application::sharedApplication()->applicationState() == tvx::ApplicationState::Active) tvxaus_asa();
  };
  if (tvx::isMainThread()) {
    step();
  } else {
    // The application state is read on the main thread, so from another thread the check is queued
    // and may run after tvx_gcig has returned.
    tvx::DispatchQueue::main()->async(step);
  }
}

template <size_t N>
std::string decodeName(const ScrambledName<N>& name) {
  // The buffer that comes back is copied into a string and then released with ggs_tvx_fds; a null
  // result becomes an empty string.
  char* clear = gasf(ggs_mk, ggs_mkl, name.c_str(), std::strlen(name.c_str()), gasf_decode_hex);
  std::string s = clear ? clear : "";
  ggs_tvx_fds(clear);
  return s;
}

// Registers the three lifecycle observers, once per process.
void tvx_initnotification() {
  // call_once rather than gStarted guards the registration, because ggi_r clears gStarted and a
  // later start would otherwise add the observers a second time.
  std::call_once(gObserversOnce, [] {
    auto center = tvx::NotificationCenter::defaultCenter();
    auto* observers = new std::vector<tvx::NotificationObserverTokenRef>();
    observers->push_back(
        center->addObserver(decodeName(kLaunchNotification), nullptr, nullptr, [](const tvx::Notification&) { startUp(); }));
    observers->push_back(center->addObserver(decodeName(kActiveNotification), nullptr, nullptr,
                                              [](const tvx::Notification&) {
                                                tvxaus_asa();
                                                tvxns_rnt();
                                              }));
    observers->push_back(center->addObserver(decodeName(kResignNotification), nullptr, nullptr,
                                             [](const tvx::Notification&) { tvxaus_asi(); }));
    gObservers = observers;
    gObserverRegistrations += observers->size();
  });
}

// A missing value leaves its field out of the payload; an empty string that is present is still
// written.
void writeString(uint32_t field, const std::optional<std::string>& s, swf_buffer* b) {
  if (s) ggu_tvx_assd(field, &*s, b);
}

// Takes ownership of m and frees it, so the caller must not touch it afterwards. A null m writes
// nothing. A failed m marks b as failed too, so that a damaged part makes the whole signal fall
// back instead of being sent incomplete.
void writeMessage(uint32_t field, swf_buffer* m, swf_buffer* b) {
  if (!m) return;
  if (!swf_ok(m)) b->failed = true;
  swf_wm(field, m, b);
  swf_fb(m);
}

}  // namespace

// Because strings are dropped here, tvx_gcig has to read "packing_key" from the raw flags; it
// never shows up in ggi_options.
tvx::Value ggs_ggs(const tvx::Value& flags) {
  tvx::Value options = tvx::Value::dictionary();
  for (const auto& [key, value] : flags.dictionaryValue()) {
    if (value.isBool()) options.set(key, value);
  }
  return options;
}

bool tvxjs_bfk(const tvx::Value& options, const char* key) {
  if (!key) return false;
  const tvx::Value& v = options[key];
  return v.isBool() && v.boolValue();
}

tvx::Value ggi_options() {
  std::lock_guard<std::mutex> lock(gStateMutex);
  return gOptions;
}

bool ggi_started() {
  std::lock_guard<std::mutex> lock(gStateMutex);
  return gStarted;
}

// The packing key and the options take effect at each call, even while started. The test and set
// of gStarted happen under one lock, so of several concurrent first calls just one goes on to the
// start-up steps; the others return after replacing the options. The version is stored only by the
// call that starts the module.
void tvx_gcig(const std::string& sdkVersion, const tvx::Value& flags) {
  tvx::Value options = ggs_ggs(flags);
  if (flags["packing_key"].isString()) ggi_spk_hex(flags["packing_key"].stringValue());
  {
    std::lock_guard<std::mutex> lock(gStateMutex);
    gOptions = options;
    if (gStarted) return;
    gStarted = true;
    gSdkVersion = sdkVersion;
  }
  // The host app's random generator is left alone: the module draws from its own.
  startUp();
  tvx_initnotification();
  // The counter store exists only with "key_1" on. A start without it calls gd_dd, which removes a
  // store left by an earlier run.
  if (tvxjs_bfk(options, tvx_gsk_ep)) {
    gd_ida(sdkVersion, &gHandle);
  } else {
    gd_dd();
  }
}

// Passes no flags, so it clears the options of an earlier call and, when it is the call that
// starts the module, takes the branch without a counter store.
void tvx_gig(const std::string& sdkVersion) { tvx_gcig(sdkVersion, tvx::Value::dictionary()); }

// gStarted is cleared last: until then a concurrent tvx_gcig replaces the options and returns, and
// so does not open the store while it is being closed here.
void ggi_r() {
  tvxaus_rsus();
  gd_cd(&gHandle);
  std::lock_guard<std::mutex> lock(gStateMutex);
  gStarted = false;
}

// The options and the mask of one signal, and, when taken ahead, the facts it reads on the main
// thread (those of the request signal: the orientation, the interaction times and the screen).
struct ggi_taken {
  uint32_t mask = 0;
  tvx::Value options;
  std::optional<std::string> sdkVersion;
  bool readable = false;  // false: the mask needs the main thread and it was read elsewhere
  bool ahead = false;     // the main-thread facts below were read at the take
  // These defaults do not reach a payload: buildSignal uses the fields only when ahead is set, and
  // then takeSignal has filled each one whose bit is on.
  int32_t orientation = -1;
  int64_t sinceInteraction = -2;
  int64_t sinceViewInteraction = -2;
  int32_t screenScale = 0;
  std::pair<double, double> screenSize{0, 0};
};

namespace {

// The facts that the request signal can read ahead: the others of kMainThreadFacts (the touches,
// the view part and the touch consumption) stay with the build, on the main thread.
constexpr uint32_t kAheadFacts = (1u << 12) | (1u << 19) | (1u << 20) | (1u << 22) | (1u << 23);
// The request signal with every fact the options add: it has no view, so its view part [21] is
// never built.
constexpr uint32_t kFullRequestMask = ggi_request_mask | (1u << 19) | (1u << 20) | (1u << 22) | (1u << 23);
// tvx_gmrs_finish may run off the main thread, so each main-thread bit of the request must be
// taken ahead. Today those are 12, 19, 20, 22 and 23, all in kAheadFacts; adding, say, bit 16 to
// ggi_request_mask would stop the build here.
static_assert((kFullRequestMask & kMainThreadFacts & ~kAheadFacts & ~(1u << 21)) == 0,
              "the request signal reads on the main thread only what it takes ahead");

// Options and version are copied under one lock, so a signal uses a matching pair even if tvx_gcig
// runs meanwhile; everything after works on the copies.
ggi_taken takeSignal(uint32_t mask, const std::shared_ptr<tvx::View>& view, bool ahead) {
  ggi_taken taken;
  {
    std::lock_guard<std::mutex> lock(gStateMutex);
    taken.options = gOptions;
    taken.sdkVersion = gSdkVersion;
  }
  // Only masks with bit 31 let the options add facts. With "key_6" on, the view mask 0x83230837
  // gains bits 19 and 20 and becomes 0x833B0837, which adds fields 21 and 22.
  if (mask & (1u << 31)) {
    if (tvxjs_bfk(taken.options, tvx_gsk_evs)) mask |= (1u << 21) | (1u << 22) | (1u << 23);
    if (tvxjs_bfk(taken.options, tvx_gsk_efds)) mask |= (1u << 8) | (1u << 13);
    if (tvxjs_bfk(taken.options, tvx_gsk_eids)) mask |= (1u << 19) | (1u << 20);
  }
  taken.mask = mask;
  // Must follow the widening, since an option can add main-thread bits to a mask that had none.
  taken.readable = !(mask & kMainThreadFacts) || tvx::isMainThread();
  if (!ahead || !taken.readable) return taken;
  taken.ahead = true;
  auto on = [mask](int bit) { return (mask & (1u << bit)) != 0; };
  if (on(12)) taken.orientation = tvxos_gdo();
  if (on(19)) taken.sinceInteraction = tvxts_idm();
  if (on(20)) taken.sinceViewInteraction = tvxts_haidm(view);
  if (on(22)) taken.screenScale = tvxvs_sf();
  if (on(23)) taken.screenSize = tvxvs_sd();
  return taken;
}

// Writes the fields in ascending order from the taken mask and returns the packer's result, or 0
// when nothing could be made. Facts not taken ahead are read live here, so the caller must be on
// the main thread if the mask needs it; otherwise readable is false and it stops before any read.
int buildSignal(const ggi_taken& taken, uint32_t flags, uint32_t kind, const std::string* clickString, std::string* out,
                const std::shared_ptr<tvx::View>& view) {
  if (!out || !taken.readable) return 0;
  const uint32_t mask = taken.mask;
  const tvx::Value& options = taken.options;
  const std::optional<std::string>& sdkVersion = taken.sdkVersion;
  auto on = [mask](int bit) { return (mask & (1u << bit)) != 0; };

  swf_buffer* b = swf_mb(swf_default_capacity);
  if (!b) return 0;
  if (on(0)) writeString(1, sdkVersion, b);
  if (on(1)) writeString(2, tvxais_gavn(), b);
  if (on(2)) writeString(3, tvxais_gsi(), b);
  if (on(3)) writeString(4, tvxais_gai(), b);
  if (on(4)) {
    if (swf_buffer* m = swf_mb(swf_default_capacity)) {
      int64_t first, sinceFirst, sinceLast;
      tvxaus_gaut(&first, &sinceFirst, &sinceLast);
      ggu_tvx_aisd(1, first, m);
      ggu_tvx_aisd(2, sinceFirst, m);
      ggu_tvx_aisd(3, sinceLast, m);
      ggu_tvx_aisd(4, tvxaus_aia() ? 1 : 0, m);
      writeMessage(5, m, b);
    }
  }
  if (on(5)) ggu_tvx_aisd(6, tvxaus_tsbis(), b);
  if (on(6)) ggu_tvx_aisd(7, ggi_tzuompod(), b);
  if (on(7)) ggu_tvx_aisd(8, ggi_obv(tvxaus_aia()), b);
  if (on(8)) ggu_tvx_aisd(9, tvxcs_gnop(), b);
  if (on(9)) ggu_tvx_aisd(10, tvxns_gps(tvx::isig::systemProxySettings()), b);
  if (on(10)) ggu_tvx_aisd(11, tvxns_gvs(), b);
  if (on(11)) ggu_tvx_aisd(12, tvxns_gnt(), b);
  if (on(12)) ggu_tvx_aisd(13, taken.ahead ? taken.orientation : tvxos_gdo(), b);
  if (on(13)) ggu_tvx_aisd(14, tvxbs_gbi(), b);
  if (on(14)) {
    int32_t counts[2] = {tvxis_grc(7), tvxis_grc(8)};
    writeMessage(15, ggu_tvx_mpm(counts), b);
  }
  if (on(15)) writeMessage(16, tvxts_mltib(), b);
  if (on(16)) {
    // The iteration position is held by the touch module, not here: tvxts_tlib restarts it and
    // each tvxts_gtlin moves it on by one touch.
    tvxts_tlib();
    while (tvxts_tlihn()) {
      int32_t point[2];
      tvxts_gtlin(&point[0], &point[1]);
      writeMessage(17, ggu_tvx_mpm(point), b);
    }
  }
  if (on(17)) {
    int32_t x, y, value;
    tvxts_gtis(&x, &y, &value);
    if (swf_buffer* m = swf_mb(swf_default_capacity)) {
      ggu_tvx_aisd(1, x, m);
      ggu_tvx_aisd(2, y, m);
      ggu_tvx_aisd(3, value, m);
      writeMessage(18, m, b);
    }
  }
  if (on(18)) {
    int32_t totals[4];
    tvxts_gtcs(totals);
    if (swf_buffer* m = swf_mb(swf_default_capacity)) {
      for (uint32_t k = 0; k < 4; ++k) ggu_tvx_aisd(k + 1, totals[k], m);
      writeMessage(19, m, b);
    }
  }
  // Has to come after fields 16 to 19 are written, or they would report emptied state. It comes
  // before the packing, so the touches are consumed even if the packer then fails. Only the parts
  // that the mask selected are reset.
  if (flags & ggi_flag_consume_touches) {
    if (on(16) || on(17)) tvxts_rti();
    if (on(18)) tvxts_grtc();
  }
  if (on(19)) ggu_tvx_aisd(21, taken.ahead ? taken.sinceInteraction : tvxts_idm(), b);
  if (on(20)) ggu_tvx_aisd(22, taken.ahead ? taken.sinceViewInteraction : tvxts_haidm(view), b);
  // Without a view the bit is ignored and field 23 is absent; the signal still succeeds.
  if (on(21) && view) {
    tvx::Value viewOptions = tvx::Value::dictionary(
        {{"key_2", tvxjs_bfk(options, tvx_gsk_evcs)}, {"key_3", tvxjs_bfk(options, tvx_gsk_evos)}});
    writeMessage(23, tvxvs_mvb(view, viewOptions), b);
  }
  if (on(22)) ggu_tvx_aisd(24, taken.ahead ? taken.screenScale : tvxvs_sf(), b);
  if (on(23)) {
    auto [width, height] = taken.ahead ? taken.screenSize : tvxvs_sd();
    if (swf_buffer* m = swf_mb(swf_default_capacity)) {
      ggu_tvx_aisd(1, ggu_d2i32(width, -1), m);
      ggu_tvx_aisd(2, ggu_d2i32(height, -1), m);
      writeMessage(25, m, b);
    }
  }
  if (on(24)) ggu_tvx_aisd(26, ggu_d2i64(tvx::Clock::shared().secondsSince1970() * 1000.0, -1), b);
  if (on(25)) ggu_tvx_aisd(27, kind, b);
  if (on(26) && clickString) ggu_tvx_assd(28, clickString, b);

  // The buffer is packed only if no write to it or to a nested message failed. There is no early
  // return after the allocation, so this is the one place that frees it.
  int result = swf_ok(b) ? ggi_ged(b->data, swf_gl(b), out) : 0;
  swf_fb(b);
  return result;
}

}  // namespace

// Take and build run back to back on the calling thread, so nothing is read ahead.
int ggi_gs(uint32_t mask, uint32_t flags, uint32_t kind, const std::string* clickString, std::string* out,
           const std::shared_ptr<tvx::View>& view) {
  if (!out) return 0;
  return buildSignal(takeSignal(mask, view, false), flags, kind, clickString, out, view);
}

int ggi_gswv(uint32_t mask, uint32_t flags, std::string* out, const std::shared_ptr<tvx::View>& view) {
  return ggi_gs(mask, flags, 3, nullptr, out, view);
}

namespace {

// "ms=<text>", or "ms=5" when the assembler fails.
void appendBuilt(std::string* out, int built, const std::string& text) {
  if (built) {
    out->append("ms=");
    out->append(text);
  } else {
    out->append("ms=5");
  }
}

// The payload is built in a local string, so a failure leaves no partial text in out. True means
// that something was appended, possibly "ms=5".
bool appendSignal(std::string* out, uint32_t mask, uint32_t flags, uint32_t kind, const std::string* clickString,
                  const std::shared_ptr<tvx::View>& view) {
  if (!out) return false;
  std::string text;
  appendBuilt(out, ggi_gs(mask, flags, kind, clickString, &text, view), text);
  return true;
}

}  // namespace

bool tvx_gmrs(std::string* out) { return appendSignal(out, ggi_request_mask, 0, 1, nullptr, nullptr); }

// The result is const and holds its own copies, so it can cross threads and be finished more than
// once; later option changes do not affect it.
std::shared_ptr<const ggi_taken> tvx_gmrs_take() {
  return std::make_shared<const ggi_taken>(takeSignal(ggi_request_mask, nullptr, true));
}

// Flags, kind, click string and view must stay the same as in tvx_gmrs for the two paths to give
// the same fields.
bool tvx_gmrs_finish(const std::shared_ptr<const ggi_taken>& taken, std::string* out) {
  if (!out || !taken) return false;
  std::string text;
  appendBuilt(out, buildSignal(*taken, 0, 1, nullptr, &text, nullptr), text);
  return true;
}

// The flag is accepted and not handed on.
bool tvx_gmrsmwi(std::string* out, bool /*flag*/) { return tvx_gmrs(out); }

bool tvx_gmcs(const std::string* clickString, std::string* out) { return tvx_gmcs2(clickString, out, nullptr); }

// The click mask itself holds main-thread bits, so off the main thread this appends "ms=5"
// whatever the options are, and leaves the touches unconsumed.
bool tvx_gmcs2(const std::string* clickString, std::string* out, const std::shared_ptr<tvx::View>& view) {
  return appendSignal(out, ggi_click_mask, ggi_flag_consume_touches, 2, clickString, view);
}

bool tvx_gmvs(std::string* out) { return tvx_gmvs2(out, nullptr); }

bool tvx_gmvs2(std::string* out, const std::shared_ptr<tvx::View>& view) {
  if (!appendSignal(out, ggi_view_mask, 0, 3, nullptr, view)) return false;
  // Stamped after the signal is built, so fields 21 and 22 measure from an earlier interaction and
  // not from this one. A signal that came out as "ms=5" is stamped as well.
  if (tvxjs_bfk(ggi_options(), tvx_gsk_eids)) {
    // The touch state lives on the main thread.
    if (tvx::isMainThread()) {
      tvxts_uit(view);
    } else {
      // The lambda holds its own reference to the view, which keeps it alive until the main queue
      // runs the stamp.
      tvx::DispatchQueue::main()->async([view] { tvxts_uit(view); });
    }
  }
  return true;
}

void tvx_hi(const std::string* identifier, long kind) {
  if (kind != 7 && kind != 8) return;
  gd_hi(&gHandle, identifier, static_cast<int>(kind));
}

int32_t tvxis_grc(int kind) {
  int32_t n = -1;
  if (!gd_rcfit(&gHandle, kind, &n)) return -1;
  return n;
}

// Independent of start and reset: ggi_r does not clear the kept string.
void tvx_srt(const std::string* text) {
  std::lock_guard<std::mutex> lock(gStateMutex);
  if (text) {
    gKeptString = *text;
  } else {
    gKeptString.reset();
  }
}

std::optional<std::string> tvx_grt() {
  std::lock_guard<std::mutex> lock(gStateMutex);
  return gKeptString;
}

gd_handle ggi_dh() { return gd_copy(&gHandle); }

size_t ggi_observer_count() { return gObserverRegistrations; }
