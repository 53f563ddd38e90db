/*
 * Keeps the touch history in file-level variables: the last touch record, a ring of recent points,
 * four running totals and two interaction times. Touches come in through tvx_htg, tvxts_slti and
 * tvxts_htc; the signal side reads them back as a message, point by point or as elapsed
 * milliseconds. Without a lock, all this state relies on being used from the main thread, which
 * most entry points check.
 */
#include "interaction_signals/SignalTouchTracking.h"

#include <cmath>
#include <cstring>

#include "interaction_signals/SignalDeviceFacts.h"
#include "interaction_signals/SignalNumbers.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/View.h"

namespace {

int32_t gLastRecord[tvxts_record_slots] = {};

// next is the slot to write, count the number of valid points and cursor how many of them the
// current walk has returned. latest belongs to the newest point alone; older durations are not
// kept.
struct Ring {
  int32_t x[tvxts_ring_size] = {};
  int32_t y[tvxts_ring_size] = {};
  int next = 0;
  int count = 0;
  int cursor = 0;
  int32_t latest = -1;
} gRing;

int32_t gTotals[4] = {};
// A negative time means no interaction since the start or the last tvxts_tsr.
double gLastInteraction = -2.0;
double gLastViewInteraction = -2.0;

// The integer part of the milliseconds from t to now, from both readings in whole microseconds:
// the difference of the two readings in seconds is off by their rounding, and 1.5 s would give
// 1499.
int64_t msSince(double t) {
  // With now at 3.0 s and t at 1.5 s this is (3000000 - 1500000) / 1000 = 1500. NaN gives -2, the
  // same answer as no interaction.
  return ggu_d2i64((std::round(tvxaus_tsbes() * 1e6) - std::round(t * 1e6)) / 1000.0, -2);
}

}  // namespace

void tvxts_slti(const int32_t* record) {
  TVX_CHECK_MAIN_THREAD();
  // Copies all 14 slots, so the caller's array must be at least that long.
  if (record) std::memcpy(gLastRecord, record, sizeof gLastRecord);
}

int32_t* tvxts_iti(int32_t* record) {
  if (!record) return nullptr;
  for (int k = 0; k < tvxts_record_slots; ++k) record[k] = -1;
  // The two count slots use 0 for "no value", matching the tests against 0 in tvxts_mtib.
  record[10] = 0;
  record[11] = 0;
  return record;
}

swf_buffer* tvxts_mtib(int32_t* record) {
  if (!record) return nullptr;
  swf_buffer* b = swf_mb(swf_default_capacity);
  // Returning here leaves the record as it was; it is reset only once its message has been built.
  if (!b) return nullptr;
  // (slot, field) in writing order.
  static constexpr int kFields[][2] = {{0, 1}, {1, 2}, {12, 18}, {13, 19}, {2, 3}, {3, 4},
                                       {4, 5}, {5, 6}, {6, 8},   {7, 13}};
  for (const auto& f : kFields) {
    // Missing slots are left out of the message: slot 0 = 12 with slot 1 = -1 writes field 1 and
    // no field 2.
    if (record[f[0]] != -1) ggu_tvx_aisd(static_cast<uint32_t>(f[1]), record[f[0]], b);
  }
  // The window location is written as a pair or not at all.
  if (record[8] != -1 && record[9] != -1) {
    ggu_tvx_aisd(14, record[8], b);
    ggu_tvx_aisd(15, record[9], b);
  }
  if (record[10] != 0) ggu_tvx_aisd(16, record[10], b);
  if (record[11] != 0) ggu_tvx_aisd(17, record[11], b);
  tvxts_iti(record);
  return b;
}

// Building the message clears the stored record, so one touch is not reported twice.
swf_buffer* tvxts_mltib() { return tvxts_mtib(gLastRecord); }

void tvxts_et(int32_t x, int32_t y, int32_t durationMs) {
  TVX_CHECK_MAIN_THREAD();
  gRing.x[gRing.next] = x;
  gRing.y[gRing.next] = y;
  // The seventh point overwrites slot 0: next becomes 1 and count stays at 6.
  gRing.next = (gRing.next + 1) % tvxts_ring_size;
  if (gRing.count < tvxts_ring_size) ++gRing.count;
  gRing.latest = durationMs;
}

void tvxts_rti() {
  TVX_CHECK_MAIN_THREAD();
  // The old coordinates stay in the arrays, but a count of 0 keeps readers away from them.
  gRing.count = 0;
  gRing.next = 0;
  gRing.cursor = 0;
  gRing.latest = -1;
}

void tvxts_gtis(int32_t* x, int32_t* y, int32_t* value) {
  TVX_CHECK_MAIN_THREAD();
  int32_t rx = -1, ry = -1, rv = -1;
  if (gRing.count > 0) {
    int index = gRing.next - 1;
    // With points present, next is 0 only when a full ring has just wrapped, so count - 1 is the
    // last slot, 5.
    if (index < 0) index = gRing.count - 1;
    rx = gRing.x[index];
    ry = gRing.y[index];
    rv = gRing.latest;
  }
  if (x) *x = rx;
  if (y) *y = ry;
  if (value) *value = rv;
}

// Starts a walk: call this, then tvxts_gtlin while tvxts_tlihn is true. In a full ring, a tvxts_et
// in between moves the oldest point and the walk would skip one.
void tvxts_tlib() { gRing.cursor = 0; }

bool tvxts_tlihn() { return gRing.cursor < gRing.count; }

void tvxts_gtlin(int32_t* x, int32_t* y) {
  TVX_CHECK_MAIN_THREAD();
  if (!tvxts_tlihn()) {
    if (x) *x = -1;
    if (y) *y = -1;
    return;
  }
  // The oldest point lies count slots behind next. With next 2, count 6 and cursor 0 this is -4,
  // which wraps to slot 2, the one to be overwritten next.
  int index = gRing.next - gRing.count + gRing.cursor;
  if (index < 0) index += tvxts_ring_size;
  if (x) *x = gRing.x[index];
  if (y) *y = gRing.y[index];
  ++gRing.cursor;
}

void tvxts_htc(int32_t a, int32_t b, int32_t c, int32_t d) {
  TVX_CHECK_MAIN_THREAD();
  // Totals wrap like the platform's unsigned arithmetic instead of overflowing.
  const int32_t add[4] = {a, b, c, d};
  for (int k = 0; k < 4; ++k) {
    gTotals[k] = static_cast<int32_t>(static_cast<uint32_t>(gTotals[k]) + static_cast<uint32_t>(add[k]));
  }
}

void tvxts_grtc() { std::memset(gTotals, 0, sizeof gTotals); }

void tvxts_gtcs(int32_t out[4]) {
  TVX_CHECK_MAIN_THREAD();
  if (out) std::memcpy(out, gTotals, sizeof gTotals);
}

bool tvxts_vq(const std::shared_ptr<tvx::View>& view) {
  if (!view || view->isHidden() || !view->window()) return false;
  tvx::Rect b = view->bounds();
  return b.width() * b.height() > 0;
}

void tvxts_uit(const std::shared_ptr<tvx::View>& view) {
  TVX_CHECK_MAIN_THREAD();
  double now = tvxaus_tsbes();
  gLastInteraction = now;
  // The general time is stamped for every touch, this one only for a qualifying view.
  if (tvxts_vq(view)) gLastViewInteraction = now;
}

int64_t tvxts_idm() {
  TVX_CHECK_MAIN_THREAD();
  // Written as a negation so that NaN also counts as no interaction.
  if (!(gLastInteraction >= 0)) return -2;
  return msSince(gLastInteraction);
}

// The view only decides whether there is an answer. The time is that of the last qualifying view
// passed to tvxts_uit, which may have been another one.
int64_t tvxts_haidm(const std::shared_ptr<tvx::View>& view) {
  TVX_CHECK_MAIN_THREAD();
  if (!tvxts_vq(view)) return -3;
  if (!(gLastViewInteraction >= 0)) return -2;
  return msSince(gLastViewInteraction);
}

void tvxts_tsr() {
  TVX_CHECK_MAIN_THREAD();
  gLastInteraction = -2.0;
  gLastViewInteraction = -2.0;
}

void tvx_htg(int32_t x, int32_t y, int32_t durationMs) {
  TVX_CHECK_MAIN_THREAD();
  tvxts_et(x, y, durationMs);
  // With no view given, only the general interaction time moves; the one read by tvxts_haidm
  // stays.
  tvxts_uit(nullptr);
}
