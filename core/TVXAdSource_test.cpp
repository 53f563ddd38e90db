/*
 * Runs whole loads through an ad source and checks what reaches the caller: ads, errors, response
 * info, notifications and applied server actions. Some tests feed the load from the fake ad
 * endpoint. Others register scripted server-transaction sources by name, list those names in the
 * settings and steer them through a Script shared between test and source. A test usually starts a
 * load, runs the queues until the completion has arrived, then reads the outcome on the main
 * thread. Registered names outlive a load, so tests that add scripted sources unregister them
 * again.
 */
#include "core/TVXAdSource.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/TVXAdSourceTest.h"
#include "core/TVXRemoteConfigurationSource.h"
#include "diagnostics/TVXActiveQueryIDManager.h"
#include "foundation/TVXApplicationObject.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "settings/TVXCLDCache.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "testing/EventRecorder.h"
#include "testing/FakeRenderers.h"

namespace {

using tvx::Dictionary;
using tvx::Value;
using tvx::adserver::AdEndpoint;
using tvx::adserver::Response;
using tvx::testing::FakeAdContent;
using tvx::testing::FakeRendererClass;

// A server-transaction source that answers as told: "none" (neither transaction nor error),
// "error" (request error `errorCode`), "transaction" (the configurations given), "never" (until
// answer() is called).
class ScriptedSource : public TVXServerTransactionSource {
 public:
  // Shared by the test and the sources made from it. The mutex guards calls and pending, which
  // change while a load runs. The mode, configurations, actions and error code are read without
  // the lock, so set them before the load starts.
  struct Script {
    std::string mode;
    Value configurations = Value::array();
    Value actions;
    long errorCode = 2;
    std::mutex mutex;
    std::vector<std::function<void()>> pending;
    int calls = 0;
  };
  explicit ScriptedSource(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  // Builds the answer once as a closure, then either queues it or parks it in the script. The
  // closure holds the request and completion, so a parked answer can still be delivered long after
  // the caller has stopped waiting.
  void createServerTransactionForServerRequest(const TVXServerRequestRef& request, TVXServerTransactionCompletion completion) override {
    auto script = script_;
    // Weak: the script keeps the answers it holds back.
    auto answer = [weak = std::weak_ptr<Script>(script), request, completion] {
      // If the script is gone by the time the answer runs, nothing is delivered and the completion
      // is not called.
      auto script = weak.lock();
      if (!script) return;
      if (script->mode == "error") {
        completion(nullptr, script->actions, TVXErrorWithRequestCodeAndDescription(script->errorCode, "scripted"));
      } else if (script->mode == "none") {
        completion(nullptr, script->actions, nullptr);
      } else {
        // The mode "never" also ends up here: when a test runs a parked answer, it delivers a
        // transaction with the script's configurations.
        auto response = std::make_shared<TVXServerResponse>(
            Dictionary{{"common", Value::dictionary()}, {"ad_configs", script->configurations}}, nullptr, tvx::Data());
        completion(std::make_shared<TVXServerTransaction>(request, response), script->actions, nullptr);
      }
    };
    // Counting the call and parking the answer happen under one lock. A test that sees calls == 1
    // under the same lock can therefore rely on pending already holding the answer.
    std::lock_guard lock(script->mutex);
    ++script->calls;
    if (script->mode == "never") {
      script->pending.push_back(answer);
      return;
    }
    // Answers from a global queue, so the completion does not run inside this call. The answer
    // itself does not take the script's mutex, which is still held at this point.
    tvx::DispatchQueue::global(tvx::QoS::Default)->async(answer);
  }

 private:
  std::shared_ptr<Script> script_;
};

class AdSourceTest : public tvx::testing::AdSourceTestBase {
 protected:
  // Registers scripted sources under "Scripted0", "Scripted1", … and names them in the setting.
  std::vector<std::shared_ptr<ScriptedSource::Script>> useScriptedSources(std::vector<std::string> modes,
                                                                          std::vector<std::string> extraNames = {}) {
    std::vector<std::shared_ptr<ScriptedSource::Script>> scripts;
    tvx::Array names;
    for (size_t i = 0; i < modes.size(); ++i) {
      auto script = std::make_shared<ScriptedSource::Script>();
      script->mode = modes[i];
      // Gives each source its own request error code, 2 for the first and 3 for the second, so a
      // test can tell whose error was reported.
      script->errorCode = 2 + static_cast<long>(i);
      // One configuration per source, named after its position: "s0" for the first, "s1" for the
      // second. A transaction therefore renders one fake ad.
      script->configurations = Value::array({*tvx::parseJSON(fakeConfigurationJSON("s" + std::to_string(i)))});
      std::string name = "Scripted" + std::to_string(i);
      // The factory makes a new source on each call, but they all share this script, so calls and
      // parked answers add up in one place the test can read.
      TVXRegisterServerTransactionSourceClass(name, [script] { return std::make_shared<ScriptedSource>(script); });
      names.push_back(Value(name));
      scripts.push_back(script);
    }
    // Each extra name goes to the front, so unknown names are met before the scripted ones, and in
    // reverse: {"A", "B"} with one mode gives B, A, Scripted0.
    for (const auto& name : extraNames) names.insert(names.begin(), Value(name));
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyServerTransactionSourceClassNames, Value(names)}});
    return scripts;
  }

  // Compares pointers: the error must carry the very object handed to the completion, not an equal
  // one. An empty list passes without checking anything, so callers first assert that there are
  // errors.
  static void expectResponseInfoIn(const std::vector<tvx::ErrorRef>& errors, const TVXResponseInfoRef& info) {
    for (const auto& error : errors) {
      EXPECT_EQ(error->userInfo()[TVXErrorUserInfoKeyResponseInfo].objectAs<TVXResponseInfo>(), info) << error->description();
    }
  }
};

TEST_F(AdSourceTest, ALoadEndToEndListsEveryNetworkTriedAndAppliesTheServerActions) {
  // The first configuration fails, the second gives no ad and the third gives two, so the renderer
  // has to pass two networks before it fills. The action stores a setting that is read back at the
  // end.
  endpoint().setResponseJSON(AdEndpoint::responseJSON(
      R"({"prx_query_id":"pq"})",
      "[" + fakeConfigurationJSON("c0", R"("fake_result":"error")") + "," + fakeConfigurationJSON("c1", R"("fake_result":"empty")") + "," +
          fakeConfigurationJSON("c2", R"("fake_ad_count":2)") + "]",
      R"([{"name":"storeSetting","info":{"key":"tvxs:test_pushed","value":"yes"}}])"));
  auto source = TVXAdSource::create();
  std::vector<std::string> names;
  std::mutex mutex;
  // The empty name subscribes to all notifications, so the handler filters by prefix and then by
  // the four names of interest. They may be posted from different threads, hence the mutex around
  // names.
  auto token = TVXNotificationCenter::sharedInstance()->addObserverForName("", nullptr, nullptr, [&](const tvx::Notification& n) {
    if (n.name.rfind("com.tavrix.server-request.", 0) != 0) return;
    std::lock_guard lock(mutex);
    if (n.name == TVXNotificationServerRequestLoadWill || n.name == TVXNotificationServerRequestRenderWill ||
        n.name == TVXNotificationServerRequestRenderDid || n.name == TVXNotificationServerRequestLoadDid) {
      names.push_back(n.name);
      if (n.name == TVXNotificationServerRequestLoadDid) {
        EXPECT_EQ(n.userInfo[TVXAdLoadNotificationKeyAds].size(), 2u);
        auto request = n.object ? std::dynamic_pointer_cast<TVXServerRequest>(n.object) : nullptr;
        ASSERT_TRUE(request);
        EXPECT_EQ(request->context()->userInfo()["prx"], Value("pq"));
        EXPECT_EQ(request->context()->userInfo()["ad_unit"], Value("/123/unit"));
        // The lookup gives null once the ad source is gone; the local variable source keeps it
        // alive here.
        EXPECT_EQ(TVXAdSource::adSourceForServerRequest(request), source);
      }
    }
  });
  // loadAndWait also runs the queues until idle after the completion, so the observer is removed
  // only after work already queued has had its turn.
  auto outcome = loadAndWait(source);
  TVXNotificationCenter::sharedInstance()->removeEventObserver(token);

  ASSERT_EQ(outcome->ads.size(), 2u);
  EXPECT_EQ(std::dynamic_pointer_cast<FakeAdContent>(outcome->ads[0])->adConfiguration()["allocation_id"], Value("c2"));
  // The error of c0 does not reach the caller because a later network filled. The failed attempt
  // shows up in the response info's network list instead.
  EXPECT_TRUE(outcome->errors.empty());
  ASSERT_TRUE(outcome->responseInfo);
  EXPECT_EQ(networkNames(outcome->responseInfo), (std::vector<std::string>{"c0", "c1", "c2"}));
  ASSERT_TRUE(outcome->responseInfo->loadedAdNetworkResponseInfo());
  EXPECT_EQ(outcome->responseInfo->loadedAdNetworkResponseInfo()->adSourceName(), "c2");
  EXPECT_EQ(endpoint().requests().size(), 1u);
  EXPECT_EQ(tvx::settingValueForKey("tvxs:test_pushed"), Value("yes"));
  std::lock_guard lock(mutex);
  EXPECT_EQ(names, (std::vector<std::string>{TVXNotificationServerRequestLoadWill, TVXNotificationServerRequestRenderWill,
                                             TVXNotificationServerRequestRenderDid, TVXNotificationServerRequestLoadDid}));
}

// The list holds one entry per living ad, not per load: two ads from one response give "pq" twice,
// and each entry goes with its ad.
TEST_F(AdSourceTest, EachRenderedAdListsTheQueryIDWhileItLives) {
  struct Case {
    const char* common;
    bool enabled;
    std::vector<std::string> listed;  // while the two ads live
  } cases[] = {
      {R"({"prx_query_id":"pq"})", true, {"pq", "pq"}},
      {R"({"prx_query_id":"pq"})", false, {}},
      {R"({"prx_query_id":7})", true, {}},  // only a string counts
      {"{}", true, {}},
  };
  for (const Case& c : cases) {
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyCrashReportEnableActivePRXQueryIDs, Value(c.enabled)}});
    endpoint().setResponseJSON(AdEndpoint::responseJSON(c.common, "[" + fakeConfigurationJSON("c0", R"("fake_ad_count":2)") + "]"));
    auto outcome = loadAndWait(TVXAdSource::create());
    ASSERT_EQ(outcome->ads.size(), 2u) << c.common;
    auto manager = TVXActiveQueryIDManager::sharedInstance();
    EXPECT_EQ(manager != nullptr, c.enabled);
    // With the setting off there is no manager at all, so the remaining checks have nothing to
    // look at.
    if (!manager) continue;
    EXPECT_EQ(manager->activeQueryIDs(), c.listed) << c.common;
    // Drops the outcome's reference to one ad. The entry may disappear a little later, so the
    // checks below wait for the count instead of reading it at once.
    outcome->ads.pop_back();  // one ad ends: one entry goes
    // From {"pq", "pq"} one entry must stay; where nothing was listed, the count stays 0.
    const size_t left = c.listed.empty() ? 0 : 1;
    EXPECT_TRUE(runUntil([&] { return manager->activeQueryIDs().size() == left; })) << c.common;
    outcome.reset();
    EXPECT_TRUE(runUntil([&] { return manager->activeQueryIDs().empty(); })) << c.common;
  }
}

TEST_F(AdSourceTest, ANoFillCarriesItsResponseInfoInEveryError) {
  endpoint().setResponseJSON(AdEndpoint::responseJSON(
      "{}", "[" + fakeConfigurationJSON("c0", R"("fake_result":"error")") + "," + fakeConfigurationJSON("c1", R"("fake_result":"error")") + "]"));
  auto outcome = loadAndWait(TVXAdSource::create());
  EXPECT_TRUE(outcome->ads.empty());
  // Rules out an empty list, for which the response info check at the end would pass without
  // comparing anything.
  ASSERT_FALSE(outcome->errors.empty());
  EXPECT_EQ(networkNames(outcome->responseInfo), (std::vector<std::string>{"c0", "c1"}));
  expectResponseInfoIn(outcome->errors, outcome->responseInfo);
}

// The walk stops at the first transaction and otherwise reports a single error: the latest one a
// source gave, or internal error 22 if none gave any. For {"error", "error", "none"} the sources
// give code 2, code 3 and nothing, so the load ends with code 3.
TEST_F(AdSourceTest, TheSourceWalkTriesRegisteredSourcesInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> modes;
    std::vector<std::string> unknownNames;
    size_t ads;
    const char* errorDomain;  // null: no error
    long errorCode;
    // How many error events must report a name that is not registered: one per unknown name, even
    // when a later source fills the load.
    size_t missingEvents;
  };
  const Case cases[] = {
      {"only unknown names", {}, {"TVXNoSuchSource", "system"}, 0, TVXErrorDomainInternal, 22, 2},
      {"an unknown name is skipped", {"transaction"}, {"TVXNoSuchSource"}, 1, nullptr, 0, 1},
      {"neither answer nor error, then the next", {"none", "transaction"}, {}, 1, nullptr, 0, 0},
      {"the last source answers nothing", {"none"}, {}, 0, TVXErrorDomainInternal, 22, 0},
      {"a source's error then nothing: the last error", {"error", "none"}, {}, 0, TVXErrorDomain, 2, 0},
      {"two errors then nothing: the later one", {"error", "error", "none"}, {}, 0, TVXErrorDomain, 3, 0},
      {"an error before a transaction is dropped", {"error", "transaction"}, {}, 1, nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, before its load starts, so that the events of this load are
    // recorded.
    tvx::testing::EventRecorder recorder;
    auto scripts = useScriptedSources(c.modes, c.unknownNames);
    auto outcome = loadAndWait(TVXAdSource::create());
    EXPECT_EQ(outcome->ads.size(), c.ads);
    if (c.errorDomain) {
      ASSERT_EQ(outcome->errors.size(), 1u);
      EXPECT_EQ(outcome->errors[0]->domain(), c.errorDomain);
      EXPECT_EQ(outcome->errors[0]->code(), c.errorCode);
      expectResponseInfoIn(outcome->errors, outcome->responseInfo);
    } else {
      EXPECT_TRUE(outcome->errors.empty());
    }
    recorder.settle();
    size_t missing = 0;
    // rfind with position 0 tests for a prefix, and the comparison adds 1 for a match and 0
    // otherwise.
    for (const auto& message : recorder.errorMessages()) missing += message.rfind("Missing server transaction source: ", 0) == 0;
    EXPECT_EQ(missing, c.missingEvents);
    for (size_t i = 0; i < c.modes.size(); ++i) TVXUnregisterServerTransactionSourceClass("Scripted" + std::to_string(i));
  }
  // Only the registry makes sources: a class merely present elsewhere is not looked up.
  EXPECT_TRUE(TVXServerTransactionSourceClassIsKnown("TVXNetworkServerTransactionSource"));
  EXPECT_FALSE(TVXCreateServerTransactionSource("TVXNoSuchSource"));
}

// Mock time takes the first source just short of its limit and then over it. The walk must move on
// by itself, and the answer that arrives afterwards may change settings but not the outcome.
TEST_F(AdSourceTest, ASourceThatTimesOutGivesWayToTheNextAndStillAppliesItsActions) {
  auto scripts = useScriptedSources({"never", "transaction"});
  scripts[0]->actions = *tvx::parseJSON(R"([{"name":"storeSetting","info":{"key":"tvxs:late_action","value":"applied"}}])");
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyServerTransactionSourceTimeout, 5.0}});
  ASSERT_TRUE(controllerContext());
  useMockTime();
  auto outcome = load(TVXAdSource::create());
  // The first source must have been asked before time is moved on, otherwise the 4.9 seconds below
  // would not be measured against its timeout.
  ASSERT_TRUE(advanceUntil([&] {
    std::lock_guard lock(scripts[0]->mutex);
    return scripts[0]->calls == 1;
  }));
  // 4.9 of the 5.0 seconds: the first source still has its turn, so the second must not have been
  // asked. The further 0.1 reaches the limit.
  advance(4.9);
  runUntilIdle();
  EXPECT_FALSE(outcome->done);
  EXPECT_EQ(scripts[1]->calls, 0);
  advance(0.1);
  ASSERT_TRUE(runUntil([outcome] { return outcome->done; }));
  EXPECT_EQ(outcome->ads.size(), 1u);
  EXPECT_TRUE(outcome->errors.empty());
  // The late answer of the first source is ignored, but its actions apply.
  std::vector<std::function<void()>> pending;
  {
    std::lock_guard lock(scripts[0]->mutex);
    pending = scripts[0]->pending;
  }
  ASSERT_EQ(pending.size(), 1u);
  pending[0]();
  runUntilIdle();
  // The late answer brings a transaction too, yet the completion must not run a second time.
  EXPECT_EQ(outcome->calls, 1);
  EXPECT_EQ(tvx::settingValueForKey("tvxs:late_action"), Value("applied"));
  TVXUnregisterServerTransactionSourceClass("Scripted0");
  TVXUnregisterServerTransactionSourceClass("Scripted1");
}

// Covers two of the points where a load looks at the flag: before the server request is made, and
// after a source has answered but before rendering. The second part invalidates through the parent
// to show that the child follows it.
TEST_F(AdSourceTest, InvalidationEndsTheLoadAtTheNextCheck) {
  // Before the server request exists: straight to the caller, no load notifications.
  {
    auto source = TVXAdSource::create();
    source->invalidateAndCancel();
    EXPECT_TRUE(source->invalidated());
    std::atomic<int> loadWills{0};
    auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
        TVXNotificationServerRequestLoadWill, nullptr, nullptr, [&](const tvx::Notification&) { ++loadWills; });
    auto outcome = loadAndWait(source);
    TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
    ASSERT_EQ(outcome->errors.size(), 1u);
    tvx::testing::expectError(outcome->errors[0], TVXErrorDomain, 11, "Ad source invalidated. Ignoring request.");
    // No server request exists yet at this check, so this error carries no response info, unlike
    // the one in the second part.
    EXPECT_TRUE(outcome->errors[0]->userInfo()[TVXErrorUserInfoKeyResponseInfo].isNull());
    EXPECT_EQ(loadWills, 0);
  }
  // While a source is answering: the transaction is not rendered.
  auto scripts = useScriptedSources({"never"});
  auto parent = TVXAdSource::create();
  // The child holds its parent weakly, so the test keeps the parent in a variable until the load
  // has ended.
  auto child = TVXAdSource::createWithParent(parent);
  auto outcome = load(child);
  // Waiting for the source to be asked takes the load past its earlier checks, so the invalidation
  // below can be noticed only once the answer is in.
  ASSERT_TRUE(runUntil([&] {
    std::lock_guard lock(scripts[0]->mutex);
    return scripts[0]->calls == 1;
  }));
  parent->invalidateAndCancel();
  EXPECT_TRUE(child->invalidated());
  std::function<void()> answer;
  {
    std::lock_guard lock(scripts[0]->mutex);
    answer = scripts[0]->pending.at(0);
  }
  answer();
  ASSERT_TRUE(runUntil([outcome] { return outcome->done; }));
  // The answer did hold a renderable configuration, so an empty render list shows that the load
  // stopped before rendering.
  EXPECT_TRUE(fakes_->renders().empty());
  ASSERT_EQ(outcome->errors.size(), 1u);
  EXPECT_EQ(outcome->errors[0]->code(), 11);
  expectResponseInfoIn(outcome->errors, outcome->responseInfo);
  TVXUnregisterServerTransactionSourceClass("Scripted0");
}

// A delegate that answers as set, recording each call's thread.
class Delegate : public TVXAdSourceDelegate {
 public:
  explicit Delegate(tvx::ErrorRef veto) : veto_(std::move(veto)) {}
  bool adSourceShouldLoadRequestTargetingError(const std::shared_ptr<TVXAdSource>&, const std::shared_ptr<TVXTargeting>&,
                                               tvx::ErrorRef* error) override {
    onMain = tvx::isMainThread();
    ++calls;
    *error = veto_;
    // The return value is false in both uses, so whether the load goes on depends on the error
    // alone.
    return false;
  }
  tvx::ErrorRef veto_;
  std::atomic<int> calls{0};
  std::atomic<bool> onMain{false};
};

TEST_F(AdSourceTest, ADelegateVetoesOnlyWithAnError) {
  endpoint().setResponseJSON(AdEndpoint::responseJSON("{}", "[" + fakeConfigurationJSON("c0") + "]"));
  // Code 0 is deliberate input: the presence of an error object makes the veto, not a nonzero
  // code. The ad source holds the delegate weakly, so this variable must outlive the load.
  auto vetoing = std::make_shared<Delegate>(TVXErrorWithRequestCodeAndDescription(0, "no"));
  auto outcome = loadAndWait(TVXAdSource::create(vetoing));
  EXPECT_EQ(vetoing->calls, 1);
  EXPECT_TRUE(vetoing->onMain);
  ASSERT_EQ(outcome->errors.size(), 1u);
  tvx::testing::expectError(outcome->errors[0], TVXErrorDomain, 0, "no");
  expectResponseInfoIn(outcome->errors, outcome->responseInfo);
  // The veto comes before anything is sent, so the endpoint must not have seen a request.
  EXPECT_TRUE(endpoint().requests().empty());

  auto silent = std::make_shared<Delegate>(nullptr);
  auto loaded = loadAndWait(TVXAdSource::create(silent));
  EXPECT_EQ(silent->calls, 1);
  EXPECT_EQ(loaded->ads.size(), 1u);
}

TEST_F(AdSourceTest, TheServerRequestIsMadeOnTheMainQueueOnlyForASourceWithADelegate) {
  endpoint().setResponseJSON(AdEndpoint::responseJSON("{}", "[" + fakeConfigurationJSON("c0") + "]"));
  auto delegate = std::make_shared<Delegate>(nullptr);
  struct Case {
    const char* name;
    TVXAdSourceRef source;
    bool onMain;
  };
  for (const Case& c : {Case{"delegate", TVXAdSource::create(delegate), true}, Case{"none", TVXAdSource::create(), false}}) {
    std::atomic<int> loadWills{0};
    // Starts as the opposite of the expected value, so the check below fails if the handler does
    // not run.
    std::atomic<bool> onMain{!c.onMain};
    auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
        TVXNotificationServerRequestLoadWill, nullptr, nullptr, [&](const tvx::Notification&) {
          onMain = tvx::isMainThread();
          ++loadWills;
        });
    auto outcome = loadAndWait(c.source);
    TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
    EXPECT_EQ(loadWills, 1) << c.name;
    EXPECT_EQ(onMain, c.onMain) << c.name;
    EXPECT_EQ(outcome->ads.size(), 1u) << c.name;
  }
  // The delegate belongs to the first case alone, so the load without one must not add a call.
  EXPECT_EQ(delegate->calls, 1);
}

TEST_F(AdSourceTest, AnAdStringThatDoesNotParseIsRequestError13) {
  auto targeting = TVXTargeting::createWithAdResponseString("not an ad string");
  auto outcome = loadAndWait(TVXAdSource::create(), targeting);
  ASSERT_EQ(outcome->errors.size(), 1u);
  tvx::testing::expectError(outcome->errors[0], TVXErrorDomain, 13, "The ad string could not be loaded because it was invalid.");
  // The bad ad string is noticed after the server request exists, so the error carries the
  // response info.
  expectResponseInfoIn(outcome->errors, outcome->responseInfo);
}

// A load without a cached remote configuration waits for an update up to a limit. The first part
// ends that wait early with an update; the second sets an endless limit and expects the load to
// finish without one.
TEST_F(AdSourceTest, TheWaitForTheRemoteConfigurationEndsAtItsUpdate) {
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyMaxSecsToWaitForCLDBeforeAdRequests, 2.0}});
  endpoint().setResponseJSON(AdEndpoint::responseJSON("{}", "[" + fakeConfigurationJSON("c0") + "]"));
  ASSERT_TRUE(controllerContext());
  // The refresh that a load starts would post an update of its own whenever its real exchange
  // ends; one that has just landed keeps the load from starting another.
  std::atomic<int> updates{0};
  auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
      TVXNotificationDidUpdateRemoteConfiguration, nullptr, nullptr, [&](const tvx::Notification&) { ++updates; });
  auto configuration = TVXRemoteConfigurationSource::sharedInstance();
  configuration->saveLastRequestedAdUnitIDIfNeeded("/123/unit");
  configuration->refresh();
  ASSERT_TRUE(runUntil([&] { return updates.load() == 1; }));
  runUntilIdle();
  // Forgets the preparatory refresh, so the final count of 1 covers just the update posted by hand
  // below.
  updates = 0;
  TVXSQLStorage::sharedInstance()->setSynchronousStringForKey("0", TVXStorageKeyCLDCacheCreation);  // the cache, but not the refresh, is gone
  // Precondition for the wait: with a cache available the load would have no reason to hold back.
  ASSERT_FALSE(TVXIsCLDCacheAvailable());
  useMockTime();
  auto source = TVXAdSource::create();
  auto updated = TVXTargeting::createWithRequest(TVXRequest::request(), std::string("/123/unit"));
  auto outcome = load(source, updated);
  // A quarter of the 2-second limit passes before the update is posted, which leaves a clear gap
  // between the two ways the wait can end.
  advance(0.5);
  TVXPostNotification(TVXNotificationDidUpdateRemoteConfiguration, tvx::applicationObject());
  ASSERT_TRUE(advanceUntil([outcome] { return outcome->done; }));
  // The wait time is in milliseconds. At least 500 shows that the load did wait for the update,
  // and less than 2000 that the update ended the wait, not the limit.
  EXPECT_GE(updated->CLDWaitTime(), 500);
  EXPECT_LT(updated->CLDWaitTime(), 2000);
  runUntilIdle();
  EXPECT_EQ(updates, 1);
  TVXNotificationCenter::sharedInstance()->removeEventObserver(token);

  // A pushed wait without end does not hold the next load back.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyMaxSecsToWaitForCLDBeforeAdRequests, "inf"}});
  // Clears the cache again, so that the second load also starts without a configuration and the
  // endless limit matters.
  TVXSQLStorage::sharedInstance()->setSynchronousStringForKey("0", TVXStorageKeyCLDCacheCreation);
  ASSERT_FALSE(TVXIsCLDCacheAvailable());
  auto endless = TVXTargeting::createWithRequest(TVXRequest::request(), std::string("/123/unit"));
  auto second = load(TVXAdSource::create(), endless);
  ASSERT_TRUE(advanceUntil([second] { return second->done; }));
  EXPECT_LT(endless->CLDWaitTime(), 1000);
}

}  // namespace
