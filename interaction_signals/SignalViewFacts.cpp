/*
 * Measures a view by walking the tree it hangs in: up the superviews for opacity, hidden state and
 * clipping, and through the whole tree in drawing order for cover. Rectangles are converted to
 * window coordinates with a null target before they are compared. tvxvs_vd starts the payload
 * buffer and tvxvs_mvb appends the optional shares to that same buffer, which passes to the
 * caller. The two screen functions ask the platform for the class and selector before they touch
 * the screen object.
 */
#include "interaction_signals/SignalViewFacts.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "interaction_signals/SignalNameScrambler.h"
#include "interaction_signals/SignalNumbers.h"
#include "interaction_signals/SignalPlatformLookup.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"

namespace {

using tvx::isig::ScrambledName;
using tvx::Rect;
using tvx::ViewRef;

constexpr ScrambledName kScreenClass("UIScreen");
constexpr ScrambledName kMainScreen("mainScreen");
constexpr ScrambledName kScale("scale");
constexpr ScrambledName kBounds("bounds");

std::atomic<ggs_cls> sScreenClass{nullptr};
std::atomic<ggs_sel> sMainScreen{nullptr}, sScale{nullptr}, sBounds{nullptr};

// The display object, when the platform has one.
std::shared_ptr<tvx::Screen> displayObject() {
  ggs_cls cls = ggs_tvx_gcl(kScreenClass.c_str(), &sScreenClass);
  if (!ggs_tvx_rs(cls, ggs_tvx_gsl(kMainScreen.c_str(), &sMainScreen))) return nullptr;
  return tvx::Screen::mainScreen();
}

// Null, infinite, NaN and non-positive areas all become 0, so callers need only one test before
// they divide.
double area(const Rect& r) {
  if (r.isNull()) return 0;
  double a = r.width() * r.height();
  return std::isfinite(a) && a > 0 ? a : 0;
}

// Percent of `part` in `whole`, 0 when `whole` has no area.
int32_t percent(double part, double whole) {
  // The negated comparison also turns away NaN.
  if (!(whole > 0)) return 0;
  // The fraction is cut, not rounded: 2500 of 20000 is 12.5 and gives 12, and 99.9 gives 99.
  return std::clamp(ggu_d2i32(part / whole * 100.0, 0), 0, 100);
}

// The view's frame in window coordinates (converted from its superview with a null target).
Rect frameInWindow(const tvx::View& v) {
  // A frame is expressed in the superview's coordinates, so the conversion has to start from the
  // parent. A root has none and its frame is used unchanged.
  auto parent = v.superview();
  return parent ? parent->convertRectToView(v.frame(), nullptr) : v.frame();
}

// Exposure filter: the candidate is drawn, that is neither it nor an ancestor is hidden or
// fully transparent.
bool isDrawn(const tvx::View* v) {
  for (; v; v = v->superview().get()) {
    if (v->isHidden() || !(v->alpha() > 0)) return false;
  }
  return true;
}

// Pushing in reverse makes the first subview come off the stack first. With subviews A and B, A is
// popped, then A's own subviews, then B, which is the drawing order tvxvs_eos relies on.
void pushSubviewsReversed(const tvx::View& v, std::vector<ViewRef>& stack) {
  const auto& subs = v.subviews();
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) stack.push_back(*it);
}

}  // namespace

int32_t tvxvs_ma(const std::shared_ptr<tvx::View>& view) {
  TVX_CHECK_MAIN_THREAD();
  if (!view) return -1;
  double value = 1.0;
  // The argument order matters: std::min keeps its first argument when the second is NaN, so such
  // an alpha is passed over.
  for (ViewRef v = view; v; v = v->superview()) value = std::min(value, v->alpha());
  double scaled = value * 100.0;
  if (scaled > 100) return 100;
  if (scaled < 0) return 0;
  return ggu_d2i32(scaled, 0);
}

int32_t tvxvs_paos(const std::shared_ptr<tvx::View>& view) {
  TVX_CHECK_MAIN_THREAD();
  if (!view) return -1;
  auto host = view->window();
  auto container = host ? host->screen() : nullptr;
  if (!host || !container) return 0;
  Rect viewRect = view->convertRectToView(view->bounds(), nullptr);
  Rect visible = viewRect;
  for (ViewRef a = view->superview(); a; a = a->superview()) {
    // Only ancestors that clip can cut the view; it may stick out of the others and still be seen.
    if (a->clipsToBounds()) visible = visible.intersection(a->convertRectToView(a->bounds(), nullptr));
  }
  visible = visible.intersection(host->bounds());
  Rect hostFrame = host->frame();
  // The rectangle moves from window to screen coordinates before it meets the screen bounds. In a
  // window at x -100, a view spanning 0 to 200 becomes -100 to 100, of which 0 to 100 remains: 50
  // percent.
  visible = visible.offsetBy(hostFrame.minX(), hostFrame.minY()).intersection(container->bounds());
  return percent(area(visible), area(viewRect));
}

int32_t tvxvs_eos(const std::shared_ptr<tvx::View>& view) {
  TVX_CHECK_MAIN_THREAD();
  if (!view) return -1;
  if (!view->window()) return 0;
  Rect frame = view->frame();
  if (!(frame.height() != 0) || !(frame.width() != 0)) return 0;
  Rect target = frameInWindow(*view);
  // Integer area of the view; a view of less than one square point cannot be measured.
  double viewArea = std::floor(area(target));
  if (!(viewArea >= 1)) return 0;

  // Starts from the top of the tree, because a sibling of any ancestor can cover the view too.
  ViewRef root = view;
  while (auto parent = root->superview()) root = parent;
  std::vector<ViewRef> stack;
  pushSubviewsReversed(*root, stack);
  bool seen = false;
  int32_t maximum = 0;
  while (!stack.empty()) {
    ViewRef v = std::move(stack.back());
    stack.pop_back();
    bool skip = false;
    if (seen && isDrawn(v.get())) {
      Rect overlap = frameInWindow(*v).intersection(target);
      int32_t cover = 0;
      if (!overlap.isNull() && overlap.height() != 0 && overlap.width() != 0) {
        cover = percent(std::floor(area(overlap)), viewArea);
      }
      // Keeps the largest single cover, not the union: two views over different halves give 50,
      // not 100.
      if (cover > maximum) {
        maximum = cover;
        if (maximum >= 100) return 100;
      }
      // Subviews of a clipping view cannot draw outside it, so a branch whose clipping top
      // measures 0 is left out.
      if (cover == 0 && v->clipsToBounds()) skip = true;
    }
    // Set after the measuring step, so the view is not counted as its own cover. Its subviews are
    // skipped as part of the view.
    if (v == view) {
      seen = true;
      skip = true;
    }
    if (!skip) pushSubviewsReversed(*v, stack);
  }
  return maximum;
}

int32_t tvxvs_sf() {
  auto screen = displayObject();
  if (!screen || !ggs_tvx_rs(ggs_tvx_gcl(kScreenClass.c_str(), &sScreenClass), ggs_tvx_gsl(kScale.c_str(), &sScale))) {
    return -1;
  }
  return ggu_d2i32(screen->scale() * 100.0, -1);
}

std::pair<double, double> tvxvs_sd() {
  auto screen = displayObject();
  if (!screen || !ggs_tvx_rs(ggs_tvx_gcl(kScreenClass.c_str(), &sScreenClass), ggs_tvx_gsl(kBounds.c_str(), &sBounds))) {
    return {-1, -1};
  }
  Rect b = screen->bounds();
  return {b.width(), b.height()};
}

swf_buffer* tvxvs_vd(const std::shared_ptr<tvx::View>& view) {
  TVX_CHECK_MAIN_THREAD();
  if (!view) return nullptr;
  swf_buffer* b = swf_mb(swf_default_capacity);
  if (!b) return nullptr;
  Rect r = view->convertRectToView(view->bounds(), nullptr);
  // Without a usable rectangle fields 1 to 4 are left out, while opacity and hidden state are
  // still written.
  if (!r.isNull()) {
    ggu_tvx_aisd(1, ggu_d2i32(r.minX(), 0), b);
    ggu_tvx_aisd(2, ggu_d2i32(r.minY(), 0), b);
    ggu_tvx_aisd(3, ggu_d2i32(r.width(), 0), b);
    ggu_tvx_aisd(4, ggu_d2i32(r.height(), 0), b);
  }
  ggu_tvx_aisd(5, tvxvs_ma(view), b);
  bool hidden = false;
  for (ViewRef v = view; v && !hidden; v = v->superview()) hidden = v->isHidden();
  ggu_tvx_aisd(6, hidden ? 1 : 0, b);
  return b;
}

swf_buffer* tvxvs_mvb(const std::shared_ptr<tvx::View>& view, const tvx::Value& options) {
  TVX_CHECK_MAIN_THREAD();
  swf_buffer* b = tvxvs_vd(view);
  if (!b) return nullptr;
  if (options["key_3"].boolValue()) ggu_tvx_aisd(7, tvxvs_paos(view), b);
  if (options["key_2"].boolValue()) ggu_tvx_aisd(8, tvxvs_eos(view), b);
  return b;
}
