// The module's touch history: the last finished touch's record, a ring of the last six touch
// points, running totals of touch phases and the times of the last interaction. Main thread
// only (touches arrive there and the signals are built there); no lock.
//
// Touch record: 14 int32 slots, -1 meaning "no value" (slots 10 and 11: 0).
//   0, 1   location in the view (points)        7      number of moves
//   2      last major radius x 2 x 100          8, 9   location in the window (points)
//   3      mean major radius x 2 x 100          10     tap count
//   4      last force in percent of the maximum 11     touches in the event
//   5      mean force in percent of the maximum 12, 13 view width and height (points)
//   6      duration in milliseconds
#pragma once

#include <cstdint>
#include <memory>

#include "interaction_signals/SignalMessageWriter.h"

namespace tvx {
class View;
}

inline constexpr int tvxts_record_slots = 14;
inline constexpr int tvxts_ring_size = 6;

// Copies a record into the last touch record.
void tvxts_slti(const int32_t* record);
// Sets every slot to "no value"; returns the record (null gives null).
int32_t* tvxts_iti(int32_t* record);
// Touch-info message of the record, after which the record is reset with tvxts_iti.
swf_buffer* tvxts_mtib(int32_t* record);
swf_buffer* tvxts_mltib();

// Touch ring. Recording appends (x, y), keeps the last six and sets the latest touch value.
void tvxts_et(int32_t x, int32_t y, int32_t durationMs);
void tvxts_rti();
void tvxts_gtis(int32_t* x, int32_t* y, int32_t* value);  // newest point, or -1 in all three
void tvxts_tlib();
bool tvxts_tlihn();
void tvxts_gtlin(int32_t* x, int32_t* y);  // next point, oldest first

// Phase totals: began, moved, ended, cancelled.
void tvxts_htc(int32_t a, int32_t b, int32_t c, int32_t d);
void tvxts_grtc();
void tvxts_gtcs(int32_t out[4]);

// Interaction times on the module clock. A view qualifies when it is in a window, not hidden
// and has an area.
bool tvxts_vq(const std::shared_ptr<tvx::View>& view);
void tvxts_uit(const std::shared_ptr<tvx::View>& view);
int64_t tvxts_idm();                                         // ms since, or -2
int64_t tvxts_haidm(const std::shared_ptr<tvx::View>& view);  // ms since, -2, or -3
void tvxts_tsr();

// Records one touch (x, y in the touched view's points, duration in ms or -1) and stamps the
// interaction time.
void tvx_htg(int32_t x, int32_t y, int32_t durationMs);
