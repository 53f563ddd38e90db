// "consent://" action URLs through the form view's action channel, as the form page's main frame
// sends them. What must always hold: every such navigation is cancelled, once; only the SDK's own
// keys and consent-string keys are ever written or removed (the app's keys stay); the browser
// action opens only http and https pages; a load ends at most once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/FuzzSandbox.h"
#include "consent/CNSConsentInformationInternal.h"
#include "consent/CNSView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Application.h"

namespace tvx::fuzz::consent_action {

namespace {

constexpr const char* kFormBase = "https://form.tavrix.example/consent/";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "consent_action_fuzz: %s\n", what.c_str());
  std::abort();
}

// Written out here rather than taken from the SDK, so that the check stands on its own.
bool mayTouch(const std::string& key) {
  for (const char* own : {"cns_status", "cns_pors", "cns_keys", "cns_info_keys", "cns_rq_st"}) {
    if (key == own) return true;
  }
  return key.rfind("IABTCF_", 0) == 0 || key.rfind("IABGPP_", 0) == 0 || key == "IABUSPrivacy_String";
}

struct Form {
  std::shared_ptr<CNSView> view;
  int loads = 0;
};

Form& form() {
  static auto* f = new Form();
  return *f;
}

}  // namespace

// A form view on a page of kFormBase, and the app's own keys. The caller has a sandbox and a
// main thread.
void prepare() {
  auto store = UserDefaults::standard();
  store->setObject("app value", "app_key");
  store->setObject(7, "IABUSPrivacy_StringOfTheApp");
  form().loads = 0;
  form().view = CNSView::create(Rect(0, 0, 390, 844));
  form().view->loadHTMLFormBaseURLCompletionHandler("<html><body>form</body></html>", URL::parse(kFormBase),
                                                    [](const ErrorRef&) { form().loads++; });
  RunLoop::main().drain();
}

void runOne(const uint8_t* data, size_t size) {
  auto& f = form();
  auto store = UserDefaults::standard();
  Dictionary before = store->dictionaryRepresentation();
  size_t openedBefore = Application::sharedApplication()->openedURLsForTesting().size();

  NavigationAction action;
  action.request = WebRequest("consent://" + std::string(reinterpret_cast<const char*>(data), size));
  action.sourceFrame.request = WebRequest(kFormBase);
  action.targetFrame = WebFrameInfo{};
  action.targetFrame->request = WebRequest(kFormBase);
  int decisions = 0;
  f.view->webViewDecidePolicyForNavigationAction(f.view->webView(), action, [&](NavigationActionPolicy policy) {
    decisions++;
    if (policy != NavigationActionPolicy::Cancel) fail("an action navigation was allowed");
  });
  RunLoop::main().drain();
  if (decisions != 1) fail("the navigation was decided " + std::to_string(decisions) + " times");
  if (f.loads > 1) fail("the load ended more than once");

  Dictionary after = store->dictionaryRepresentation();
  auto check = [&](const std::string& key) {
    auto a = before.find(key);
    auto b = after.find(key);
    bool same = (a == before.end()) == (b == after.end()) && (a == before.end() || a->second == b->second);
    if (!same && !mayTouch(key)) fail("an action changed the key " + key);
  };
  for (const auto& [key, value] : before) check(key);
  for (const auto& [key, value] : after) check(key);

  const auto& opened = Application::sharedApplication()->openedURLsForTesting();
  for (size_t i = openedBefore; i < opened.size(); ++i) {
    auto url = URL::parse(opened[i].url);
    std::string scheme = url ? url->scheme() : "";
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https") fail("the browser action opened " + opened[i].url);
  }
  if (after.size() > 64) ConsentInformationState::shared()->reset();
}

}  // namespace tvx::fuzz::consent_action

#ifndef TVX_FUZZ_REPLAY
// The script engine keeps its allocations in garbage-collected arenas that the leak checker
// does not scan; what only it holds is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libmozjs-102.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  tvx::RunLoop::designateMainThread();
  tvx::fuzz::consent_action::prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::fuzz::consent_action::runOne(data, size);
  return 0;
}
#endif
