// Opening the debug options menu through its public call until its entries are on screen, and
// closing it, against its irreducible parts done with the bare platform in the same run: a view
// controller presented over the root whose view holds a button with the close cross (its PNG
// decoded, as each close control's is) and that, once it has appeared, presents an alert with
// the same six entries.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "TavrixMobileAds/TVXDebugOptionsViewController.h"
#include "bench/BenchGoals.h"
#include "foundation/TVXIntrinsicImages.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/AlertController.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "testing/KeyWindow.h"

namespace {

constexpr double kWait = 5;  // seconds per opening at most
const char* const kEntries[] = {"Ad Information",    "Creative Preview",      "Troubleshooting",
                                "Open ad inspector", "Ad inspector settings", "Dismiss"};

// The bare parts: a plain controller that shows the same alert once it has appeared.
class BareMenu : public tvx::ViewController {
 public:
  static std::shared_ptr<BareMenu> create() { return std::shared_ptr<BareMenu>(new BareMenu()); }
  void viewDidLoad() override {
    static const tvx::Data closePNG = TVXIntrinsicImageCloseButtonWithColor(0)->pngData();
    auto close = tvx::Button::create(tvx::Rect(30, 30, 25, 25));
    close->setImage(tvx::Image::imageWithData(closePNG, 2));
    close->addAction(tvx::kControlEventTouchUpInside, [](tvx::Control&) {});
    view()->addSubview(close);
  }
  void viewDidAppear(bool) override {
    auto alert = tvx::AlertController::create("Debug Options", "", tvx::AlertController::Style::Alert);
    for (const char* title : kEntries) {
      alert->addAction(tvx::AlertAction::create(title, tvx::AlertAction::Style::Default, [](const auto&) {}));
    }
    presentViewController(alert, true);
  }
};

tvx::testing::KeyWindow& window() {
  static tvx::testing::KeyWindow made = [] {
    tvx::Bundle::setMainInfoDictionaryForTesting({{"CFBundleIdentifier", "com.tavrix.bench"},
                                                  {"CFBundleShortVersionString", "1.0"},
                                                  {"TVXApplicationIdentifier", "vt-app-pid-3940256099942544~1458002511"}});
    return tvx::testing::makeKeyWindow();
  }();
  return made;
}

// Presents the controller over the root, waits for its alert and closes both. False on a
// time-out or when no alert of six entries came.
bool openAndClose(const std::shared_ptr<tvx::ViewController>& menu) {
  auto root = window().root;
  root->presentViewController(menu, true);
  std::shared_ptr<tvx::AlertController> alert;
  bool shown = tvx::RunLoop::main().runUntil(
      [&] {
        alert = std::dynamic_pointer_cast<tvx::AlertController>(menu->presentedViewController());
        return alert && !alert->isBeingPresented();
      },
      kWait);
  bool ok = shown && alert->actions().size() == 6;
  root->dismissViewControllerAnimated(true);
  return tvx::RunLoop::main().runUntil([&] { return !root->presentedViewController(); }, kWait) && ok;
}

void framework(benchmark::State& state) {
  window();
  // The first call runs the SDK's start-up stage, once per process: outside the timing.
  TVXDebugOptionsViewController::debugOptionsViewControllerWithAdUnitID(std::string("/6499/example/banner"));
  for (auto _ : state) {
    auto menu = TVXDebugOptionsViewController::debugOptionsViewControllerWithAdUnitID(std::string("/6499/example/banner"));
    if (!openAndClose(menu)) {
      state.SkipWithError("the menu did not show its entries");
      return;
    }
  }
}

void baseline(benchmark::State& state) {
  window();
  for (auto _ : state) {
    if (!openAndClose(BareMenu::create())) {
      state.SkipWithError("the alert did not show");
      return;
    }
  }
}

TVX_BENCH_GOAL("debug_menu_open", 1.75);

const bool registered = [] {
  benchmark::RegisterBenchmark("debug_menu_open/framework", framework)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("debug_menu_open/baseline", baseline)->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace
