// Entry points of the interaction-signal module: start and reset, the request, click and view
// signals ("ms=" and a packed payload appended to the caller's string), touches, identifier
// values and the kept string. The signals and touches are used on the main thread; tvx_hi, the
// kept string and start/reset on any thread.
//
// Payload (top-level fields; the mask bit that selects each is in brackets):
//   1 SDK version [0]            2 app version [1]           3 device description [2]
//   4 bundle identifier [3]      5 app usage {1 first active, 2 s since first, 3 s since last,
//                                  4 active} [4]
//   6 s since boot [5]           7 time-zone offset [6]      8 random marker [7]
//   9 processors [8]             10 proxy [9]                11 VPN [10]
//   12 network type [11]         13 orientation [12]         14 battery percent [13]
//   15 identifier changes {1 kind 7, 2 kind 8} [14]
//   16 last touch info [15]      17 touch points {1 x, 2 y}, oldest first [16]
//   18 latest touch {1 x, 2 y, 3 duration} [17]               19 phase totals {1-4} [18]
//   20 fallback marker (4096; only in the fallback message)
//   21 ms since interaction [19] 22 ms since interaction on the view [20]
//   23 view {see SignalViewFacts.h} [21]                      24 screen scale x 100 [22]
//   25 screen size {1 width, 2 height} [23]                   26 time, ms since 1970 [24]
//   27 signal kind: 1 request, 2 click, 3 view [25]           28 click string [26]
// Mask bit 31 lets the options add facts: "key_4" the view and screen [21-23], "key_5" the
// processors and battery [8, 13], "key_6" the interaction times [19, 20].
// Flags: bit 0 empties the touch ring and zeroes the phase totals once they are written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "interaction_signals/SignalCounterStore.h"
#include "platform/foundation/Value.h"

namespace tvx {
class View;
}

// Option keys.
extern const char* const tvx_gsk_ep;    // "key_1": identifier-change counting
extern const char* const tvx_gsk_evcs;  // "key_2": covered share in the view part
extern const char* const tvx_gsk_evos;  // "key_3": on-screen share in the view part
extern const char* const tvx_gsk_evs;   // "key_4"
extern const char* const tvx_gsk_efds;  // "key_5"
extern const char* const tvx_gsk_eids;  // "key_6": also stamps the interaction time after view signals
extern const char* const tvx_gsk_esfs;  // "key_7"

inline constexpr uint32_t ggi_request_mask = 0x83C07FFF;
inline constexpr uint32_t ggi_click_mask = 0x873FD8B7;
inline constexpr uint32_t ggi_view_mask = 0x83230837;
inline constexpr uint32_t ggi_flag_consume_touches = 1;

// Start (once; the options are replaced at every call) and reset.
void tvx_gcig(const std::string& sdkVersion, const tvx::Value& flags);
void tvx_gig(const std::string& sdkVersion);
void ggi_r();
bool ggi_started();

// Signals. False only for a null `out`; "ms=5" is appended when no payload can be made.
bool tvx_gmrs(std::string* out);
// The request signal in two steps: tvx_gmrs_take reads the facts that live on the main thread
// (call it there; elsewhere the signal comes out as "ms=5"), tvx_gmrs_finish builds and packs
// the rest on any thread. Together they append what tvx_gmrs does.
struct ggi_taken;
std::shared_ptr<const ggi_taken> tvx_gmrs_take();
bool tvx_gmrs_finish(const std::shared_ptr<const ggi_taken>& taken, std::string* out);
bool tvx_gmrsmwi(std::string* out, bool flag);
bool tvx_gmcs(const std::string* clickString, std::string* out);
bool tvx_gmcs2(const std::string* clickString, std::string* out, const std::shared_ptr<tvx::View>& view);
bool tvx_gmvs(std::string* out);
bool tvx_gmvs2(std::string* out, const std::shared_ptr<tvx::View>& view);

// Identifier values for the change counters: kinds 7 and 8; null forgets the kind's value.
void tvx_hi(const std::string* identifier, long kind);
// The kind's change count from the store, or -1 while it is closed.
int32_t tvxis_grc(int kind);

// The kept string: tvx_srt keeps a copy (null keeps nothing); tvx_grt returns a copy.
void tvx_srt(const std::string* text);
std::optional<std::string> tvx_grt();

// A copy of the counter-store handle, taken under the store's lock. Its pointers stay valid
// only until the next reset.
gd_handle ggi_dh();

// Lifecycle observers registered so far (three once the module has started; never more).
size_t ggi_observer_count();

// The options dictionary: the boolean entries of `flags` (anything else is dropped).
tvx::Value ggs_ggs(const tvx::Value& flags);
// An option's value: false when missing or not a boolean.
bool tvxjs_bfk(const tvx::Value& options, const char* key);
// The current options.
tvx::Value ggi_options();

// Assemblers: append the packed payload selected by `mask` to `out`; nonzero on success, 0
// for a null `out`, when memory runs out, the packer fails, or main-thread facts are asked for
// off the main thread.
int ggi_gs(uint32_t mask, uint32_t flags, uint32_t kind, const std::string* clickString, std::string* out,
           const std::shared_ptr<tvx::View>& view);
int ggi_gswv(uint32_t mask, uint32_t flags, std::string* out, const std::shared_ptr<tvx::View>& view);
