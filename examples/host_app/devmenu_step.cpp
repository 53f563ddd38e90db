// The host app's debug menu step: it opens the debug options menu through the public call for
// an ad unit, presents it over the app's root controller, lists the entries the menu shows once
// it is on screen, and closes it again.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "TavrixMobileAds/TavrixMobileAds.h"

void showDebugMenu(const std::shared_ptr<tvx::ViewController>& root, const std::string& adUnitID,
                   std::function<void(bool listed)> done) {
  auto menu = TVXDebugOptionsViewController::debugOptionsViewControllerWithAdUnitID(adUnitID);
  std::printf("Debug menu: opened for %s\n", menu->adUnitID().value_or("(none)").c_str());
  // Once the menu's presentation has ended, its view has appeared and its entries are over it.
  root->presentViewController(menu, true, [root, menu, done] {
    auto entries = std::dynamic_pointer_cast<tvx::AlertController>(menu->presentedViewController());
    std::string listed;
    if (entries) {
      for (const auto& action : entries->actions()) listed += (listed.empty() ? "" : ", ") + action->title();
      std::printf("Debug menu: \"%s\": %s\n", entries->title().c_str(), listed.c_str());
    }
    bool ok = entries && entries->title() == "Debug Options" && entries->actions().size() >= 4;
    root->dismissViewControllerAnimated(true, [ok, done] {
      std::printf("Debug menu: closed\n");
      done(ok);
    });
  });
}
