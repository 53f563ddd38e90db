// View geometry and exposure facts for the interaction signals: the opacity along a view's
// ancestors, the share of it inside its clipping ancestors, window and screen, the largest share
// covered by one view drawn after it, and the view part of a payload. Main thread only; no
// state. Every float-to-integer step is defined for NaN and out-of-range values and every
// division by an area is guarded.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "interaction_signals/SignalMessageWriter.h"
#include "platform/foundation/Value.h"

namespace tvx {
class View;
}

int32_t tvxvs_ma(const std::shared_ptr<tvx::View>& view);    // 0-100, -1 for null
int32_t tvxvs_paos(const std::shared_ptr<tvx::View>& view);  // 0-100, -1 for null
int32_t tvxvs_eos(const std::shared_ptr<tvx::View>& view);   // 0-100, -1 for null
int32_t tvxvs_sf();                                           // screen scale x 100
std::pair<double, double> tvxvs_sd();                         // screen size in points

// View description message: 1 x, 2 y, 3 width, 4 height (window points), 5 minimum opacity,
// 6 whether it or an ancestor is hidden. Null for a null view.
swf_buffer* tvxvs_vd(const std::shared_ptr<tvx::View>& view);
// The description plus 7 = tvxvs_paos when option "key_3" and 8 = tvxvs_eos when "key_2" is
// true; null for a null view.
swf_buffer* tvxvs_mvb(const std::shared_ptr<tvx::View>& view, const tvx::Value& options);
