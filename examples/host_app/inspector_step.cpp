/*
 * Loads a banner, opens the ad inspector once it has arrived, and later checks what the
 * inspector's page reported to the server. The first function starts this chain and calls its
 * callback when the inspector closes or the banner fails. The second is meant to run after that:
 * it combines the remembered way of closing with the report line read from the server. It returns
 * the names of the failed checks, so an empty list means that all passed.
 */
#include "inspector_step.h"

#include <cstdio>
#include <memory>

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

namespace {

constexpr char kInspectorAdUnit[] = "/6499/example/inspector-banner";
constexpr char kTestAdUnit[] = "/6499/example/inspector-test";  // the page's out-of-context test load
constexpr char kReportLine[] = "inspector_report=";

// Serves as the banner's delegate and carries the step's state: a loaded banner leads to open(), a
// failed one straight to finish().
struct InspectorStep : TVXBannerViewDelegate {
  bool respondsToSelector(std::string_view selector) const override {
    return selector == "bannerViewDidReceiveAd:" || selector == "bannerView:didFailToReceiveAdWithError:";
  }
  void bannerViewDidReceiveAd(const std::shared_ptr<TVXBannerView>&) override {
    std::printf("Inspector: the banner loaded\n");
    open();
  }
  void bannerViewDidFailToReceiveAdWithError(const std::shared_ptr<TVXBannerView>&, const tvx::ErrorRef& error) override {
    std::printf("Inspector: the banner failed to load: %s\n", error->localizedDescription().c_str());
    finish();
  }
  void open() {
    auto window = tvx::Application::sharedApplication()->keyWindow();
    std::printf("Inspector: opening from the public call\n");
    TVXMobileAds::sharedInstance()->presentAdInspectorFromViewControllerCompletionHandler(
        window ? window->rootViewController() : nullptr, [this](const tvx::ErrorRef& error) {
          if (error) {
            std::printf("Inspector: closed with an error: %s\n", error->localizedDescription().c_str());
          } else {
            std::printf("Inspector: closed by its page\n");
            // Set only when the inspector closes without an error; the report check reads it
            // afterwards.
            closedByPage = true;
          }
          finish();
        });
  }
  void finish() {
    if (auto next = std::move(done)) next();
  }
  std::function<void()> done;
  std::shared_ptr<TVXBannerView> banner;
  bool closedByPage = false;
};

// Stays set after the step has finished, because checkInspectorPageReport() still needs its
// result.
std::shared_ptr<InspectorStep> step;

// The text of `"key":value` in a flat JSON text, for printing.
std::string member(const std::string& json, const std::string& key) {
  // Finds the first occurrence only, so with several records the first one that has the key wins.
  size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return "(absent)";
  // Skips the key, its two quotes and the colon: 10 + 3 = 13 characters for "openAction". The
  // value ends before the next comma or brace and keeps its own quotes, so a string value must not
  // contain either character.
  at += key.size() + 3;
  size_t end = json.find_first_of(",}", at);
  return json.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

void showInspector(std::function<void()> done) {
  step = std::make_shared<InspectorStep>();
  step->done = std::move(done);
  step->banner = TVXBannerView::create(TVXAdSizeBanner);
  step->banner->setAdUnitID(std::string(kInspectorAdUnit));
  auto window = tvx::Application::sharedApplication()->keyWindow();
  if (window) step->banner->setRootViewController(window->rootViewController());
  step->banner->setDelegate(step);
  std::printf("Inspector: loading a banner\n");
  step->banner->loadRequest(TVXRequest::request());
}

std::vector<std::string> checkInspectorPageReport(const std::function<bool(std::string& line)>& nextServerLine) {
  std::vector<std::string> missing;
  // Also reported when showInspector() was never called.
  if (!step || !step->closedByPage) missing.push_back("inspector closed by its page");
  std::string line, report;
  // Takes lines from the source until one carries a non-empty report or the source has no more;
  // the lines read on the way are used up.
  while (report.empty() && nextServerLine(line)) {
    // sizeof counts the closing null character, so the prefix length is 18 - 1 = 17.
    if (line.rfind(kReportLine, 0) == 0) report = line.substr(sizeof kReportLine - 1);
  }
  std::printf("Inspector page received: %s\n", report.empty() ? "(no report)" : report.c_str());
  if (report.empty()) {
    missing.push_back("inspector page report");
    return missing;
  }
  std::printf("  opened by %s; first record: %s %s\n", member(report, "openAction").c_str(), member(report, "format").c_str(),
              member(report, "state").c_str());
  // The expected text includes the quotes, because member() returns the raw JSON value.
  if (member(report, "openAction") != "\"API\"") missing.push_back("inspector opened by the public call");
  // The ad unit may stand anywhere in the report, while the state compared is the first one in it.
  if (report.find(std::string("\"adUnitId\":\"") + kInspectorAdUnit + "\"") == std::string::npos ||
      member(report, "state") != "\"AD_LOADED\"") {
    missing.push_back("inspector page record of the load");
  }
  // The page's test load: recorded as out of context, and shown by the library's own tester.
  size_t test = report.find(std::string("\"adUnitId\":\"") + kTestAdUnit + "\"");
  // Cuts from the ad unit to the next closing brace, so the two flags must follow the ad unit
  // within the same record. Without a brace, substr runs to the end of the report.
  std::string testRecord = test == std::string::npos ? "" : report.substr(test, report.find('}', test) - test);
  std::printf("  out-of-context test record: %s\n", testRecord.empty() ? "(none)" : testRecord.c_str());
  if (testRecord.find("\"isOutOfContext\":true") == std::string::npos || testRecord.find("\"shown\":true") == std::string::npos) {
    missing.push_back("inspector page's out-of-context test ad shown");
  }
  return missing;
}
