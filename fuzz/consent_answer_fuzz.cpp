// A consent server's reply body through the consent information's reply handling: parsed, then
// applied on the main queue. What must always hold: the update ends exactly once; a refused
// reply (codes 1 and 3) leaves the stored state and the form state as they were; only the SDK's
// own keys and consent-string keys are ever written or removed, so the app's keys stay.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/FuzzSandbox.h"
#include "TavrixMobileAds/CNSConstants.h"
#include "consent/CNSConsentInformationInternal.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx::fuzz::consent_answer {

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "consent_answer_fuzz: %s\n", what.c_str());
  std::abort();
}

// Written out here rather than taken from the SDK, so that the check stands on its own.
bool mayTouch(const std::string& key) {
  for (const char* own : {"cns_status", "cns_pors", "cns_keys", "cns_info_keys", "cns_rq_st"}) {
    if (key == own) return true;
  }
  return key.rfind("IABTCF_", 0) == 0 || key.rfind("IABGPP_", 0) == 0 || key == "IABUSPrivacy_String";
}

// Fails unless every key whose value differs between the two snapshots may be touched.
void checkOnlyAllowedKeysChanged(const Dictionary& before, const Dictionary& after) {
  auto check = [&](const std::string& key) {
    auto a = before.find(key);
    auto b = after.find(key);
    bool same = (a == before.end()) == (b == after.end()) && (a == before.end() || a->second == b->second);
    if (!same && !mayTouch(key)) fail("a reply changed the key " + key);
  };
  for (const auto& [key, value] : before) check(key);
  for (const auto& [key, value] : after) check(key);
}

}  // namespace

// The app's own keys, which no reply may touch. The caller has a sandbox and a main thread.
void prepare() {
  auto store = UserDefaults::standard();
  store->setObject("app value", "app_key");
  store->setObject(7, "IABUSPrivacy_StringOfTheApp");
}

void runOne(const uint8_t* data, size_t size) {
  auto state = ConsentInformationState::shared();
  auto store = UserDefaults::standard();
  Dictionary before = store->dictionaryRepresentation();
  auto htmlBefore = state->wallHTML();
  auto formStatusBefore = state->formStatus();

  int calls = 0;
  ErrorRef result;
  state->handleInfoUpdateResponseData(Data(data, size), [&](ErrorRef error) {
    calls++;
    result = std::move(error);
  });
  RunLoop::main().drain();
  // Form pages of the reply load in web views; their load time-out ends each one.
  Clock::shared().advance(CNSLoadTimeoutInterval + 1);
  RunLoop::main().drain();
  if (calls != 1) fail("the update ended " + std::to_string(calls) + " times");

  Dictionary after = store->dictionaryRepresentation();
  checkOnlyAllowedKeysChanged(before, after);
  if (result && (result->code() == 1 || result->code() == 3)) {
    if (after != before) fail("a refused reply changed the stored state");
    if (state->wallHTML() != htmlBefore || state->formStatus() != formStatusBefore) {
      fail("a refused reply changed the form state");
    }
  } else if (result && result->code() != 4) {
    fail("unexpected error code " + std::to_string(result->code()));
  }
  if (state->formStatus() < 0 || state->formStatus() > 2) fail("form status out of range");
  // Now and then start again, so that the stored state stays small.
  if (after.size() > 64) state->reset();
}

}  // namespace tvx::fuzz::consent_answer

#ifndef TVX_FUZZ_REPLAY
// The script engine keeps its allocations in garbage-collected arenas that the leak checker
// does not scan; what only it holds is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libmozjs-102.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  tvx::RunLoop::designateMainThread();
  tvx::Clock::shared().useMockTime();
  tvx::fuzz::consent_answer::prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::fuzz::consent_answer::runOne(data, size);
  return 0;
}
#endif
