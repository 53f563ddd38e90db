// Arbitrary sequences of touches, identifier values, view trees and signal requests against the
// interaction-signal module. Every signal must be "ms=" and a text without "=".
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interaction_signals/InteractionSignals.h"
#include "interaction_signals/SignalMessageWriter.h"
#include "interaction_signals/SignalNameScrambler.h"
#include "interaction_signals/SignalPacker.h"
#include "interaction_signals/SignalTouchTracking.h"
#include "interaction_signals/SignalViewFacts.h"
#include "interaction_signals/TVXGestureRecognizer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"

namespace {

// Reads values off the fuzz bytes without owning them. Past the end byte() returns 0 and the
// pointer stays put, so a step cut short still gets defined values.
struct Input {
  const uint8_t* p;
  size_t n;
  bool empty() const { return n == 0; }
  uint8_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  int32_t i32() {
    uint32_t v = 0;
    // Most significant byte first: 00 00 01 02 gives 258.
    for (int k = 0; k < 4; ++k) v = v << 8 | byte();
    return static_cast<int32_t>(v);
  }
  // Mostly ordinary coordinates, sometimes NaN, infinities or huge values.
  double coordinate() {
    // Twelve of the 16 kinds give quarter-point steps between -8192 and 8191.75.
    uint8_t kind = byte();
    switch (kind % 16) {
      case 0: return std::nan("");
      case 1: return HUGE_VAL;
      case 2: return -HUGE_VAL;
      case 3: return static_cast<double>(i32()) * 1e30;
      default: return static_cast<double>(static_cast<int16_t>(byte() << 8 | byte())) / 4.0;
    }
  }
  std::string text() {
    // At most 47 characters. The text ends early with the input instead of being padded with
    // zeros.
    size_t len = byte() % 48;
    std::string s;
    for (size_t k = 0; k < len && n; ++k) s.push_back(static_cast<char>(byte()));
    return s;
  }
};

// `from` is the length of the text that stood in the string before the signal. At least one
// character must follow "ms=".
void checkSignal(const std::string& s, size_t from) {
  if (s.compare(from, 3, "ms=") != 0) std::abort();
  if (s.find('=', from + 3) != std::string::npos) std::abort();
  if (s.size() <= from + 3) std::abort();
}

void setUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  // Comes before any view work, since the measuring and recognizer code checks for the main
  // thread.
  tvx::RunLoop::designateMainThread();
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/tvx-isig-fuzz-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  tvx::Sandbox::setRoot(dir);
  tvx::Clock::shared().useMockTime();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpOnce();
  Input in{data, size};
  auto app = tvx::Application::sharedApplication();
  auto window = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
  window->makeKeyAndVisible();
  // The window is the first entry and entries are never erased, so the modulo below never divides
  // by zero.
  std::vector<tvx::ViewRef> views = {window};
  std::vector<long> touches;

  // The cap of 64 steps bounds the time spent on one input.
  for (int step = 0; step < 64 && !in.empty(); ++step) {
    switch (in.byte() % 14) {
      case 0: {
        int32_t x = in.i32(), y = in.i32();
        tvx_htg(x, y, in.i32());
        break;
      }
      case 1: {
        std::string id = in.text();
        uint8_t kind = in.byte();
        // The top bit selects a null identifier. The second argument runs from -2 to 9; a kind of
        // 0x80 gives 128 % 12 - 2 = 6.
        tvx_hi(kind & 0x80 ? nullptr : &id, static_cast<long>(kind % 12) - 2);
        break;
      }
      case 2: {
        auto parent = views[in.byte() % views.size()];
        // Separate variables fix the order in which the bytes are read; the order of evaluating
        // function arguments is not specified.
        double x = in.coordinate(), y = in.coordinate(), w = in.coordinate(), h = in.coordinate();
        auto v = tvx::View::create(tvx::Rect(x, y, w, h));
        parent->addSubview(v);
        if (in.byte() & 1) v->addGestureRecognizer(std::make_shared<TVXGestureRecognizer>());
        views.push_back(v);
        break;
      }
      case 3: {
        auto v = views[in.byte() % views.size()];
        uint8_t what = in.byte();
        if (what & 1) v->setAlpha(in.coordinate());
        if (what & 2) v->setHidden(!v->isHidden());
        if (what & 4) v->setClipsToBounds(!v->clipsToBounds());
        // A removed view stays in the list, so later steps also measure detached views and add
        // children to them. The window is left alone.
        if (what & 8 && v != window) v->removeFromSuperview();
        break;
      }
      case 4: {
        std::string s = "a=b&";
        tvx::ViewRef v = in.byte() & 1 ? views[in.byte() % views.size()] : nullptr;
        if (!tvx_gmvs2(&s, v)) std::abort();
        // Skips the four characters of the prefix, which has an "=" of its own.
        checkSignal(s, 4);
        break;
      }
      case 5: {
        std::string click = in.text(), s;
        tvx::ViewRef v = in.byte() & 1 ? views[in.byte() % views.size()] : nullptr;
        // The click text is either a null pointer or arbitrary bytes, and the call must succeed
        // with both.
        if (!tvx_gmcs2(in.byte() & 1 ? &click : nullptr, &s, v)) std::abort();
        checkSignal(s, 0);
        break;
      }
      case 6: {
        std::string s;
        if (!tvx_gmrs(&s)) std::abort();
        checkSignal(s, 0);
        break;
      }
      case 7: {
        double x = in.coordinate(), y = in.coordinate();
        if (long t = app->touchDownForTesting({x, y})) touches.push_back(t);
        break;
      }
      case 8: {
        if (touches.empty()) break;
        size_t k = in.byte() % touches.size();
        uint8_t what = in.byte() % 3;
        double x = in.coordinate(), y = in.coordinate();
        if (what == 0) {
          app->touchMoveForTesting(touches[k], {x, y});
        } else {
          if (what == 1) {
            app->touchUpForTesting(touches[k], {x, y});
          } else {
            app->touchCancelForTesting(touches[k]);
          }
          // An up or a cancel ends the touch, so its handle must not be used again; a move keeps
          // it.
          touches.erase(touches.begin() + static_cast<long>(k));
        }
        break;
      }
      case 9: {
        uint8_t bits = in.byte();
        tvx::Value flags = tvx::Value::dictionary();
        // The low seven bits set key_1 to key_7 and the top bit calls ggi_r first. 0x85 does that
        // and turns on key_1 and key_3.
        for (int k = 0; k < 7; ++k) flags.set("key_" + std::to_string(k + 1), (bits >> k & 1) != 0);
        if (bits & 0x80) ggi_r();
        tvx_gcig("fuzz", flags);
        break;
      }
      case 10: {
        int32_t record[tvxts_record_slots];
        for (auto& slot : record) slot = in.i32();
        // The builder resets the record it reads, so the call below stores start values.
        swf_fb(tvxts_mtib(record));
        tvxts_slti(record);
        break;
      }
      case 11: {
        std::string bytes = in.text();
        // Pointer and length are passed because the text can contain zero bytes. The result is
        // released with free, which accepts null.
        char* out = gasf(ggs_mk, ggs_mkl, bytes.data(), bytes.size(), in.byte() % 4);
        std::free(out);
        std::string packed;
        if (!ggi_ged(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &packed)) std::abort();
        break;
      }
      case 12: {
        auto v = views[in.byte() % views.size()];
        // The results are dropped: this step only looks for crashes and failed checks, on attached
        // and detached views alike.
        tvxvs_ma(v);
        tvxvs_paos(v);
        tvxvs_eos(v);
        tvxts_uit(v);
        tvxts_haidm(v);
        break;
      }
      case 13:
        // Steps of a sixteenth of a second, up to 15.9375 s. Mock time moves only here.
        tvx::Clock::shared().advance(in.byte() / 16.0);
        break;
    }
  }
  // The application object is shared between inputs, so touches still down are cancelled before
  // the next one.
  for (long t : touches) app->touchCancelForTesting(t);
  window->setHidden(true);
  ggi_r();
  gd_wpo(10);
  // Drained last, after the calls above, so that work queued on the main loop runs within this
  // input.
  tvx::RunLoop::main().drain();
  return 0;
}
