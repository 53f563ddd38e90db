/*
 * Runs a TVXJSContext and the TVXJSFunction calls made on it against real pages: how scripts are
 * held until a load ends, how page messages find their receiver, and how a call ends. A call ends
 * once, with a result, an error or a time-out, on the main thread or on the queue given with it.
 * Handlers record what arrived and how often; tests wait with runUntil, then drain the queues to
 * catch a surplus completion. Time-out tests load the page first, switch to the mock clock and
 * wait until the page has seen the call before moving time on.
 */
#include "web/TVXJSContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "settings/TVXSettings.h"
#include "testing/EventRecorder.h"
#include "testing/ScriptPageTest.h"
#include "testing/adserver/ScriptPages.h"

namespace {

using tvx::testing::ScriptPageTest;

// Acts as an ad that messages can be addressed to, or as a context's message source. For the
// latter make() takes a weak reference, so the test's own pointer decides how long it lives.
struct Source : tvx::Object, TVXEventContextSource {
  TVXEventContextRef context() const override { return TVXEventContext::rootContext(); }
};

// Records how one call completed. The handler writes through this without a lock, so the object
// must outlive the call and suits completions on the main thread; calls shows a second completion
// that done alone would hide.
struct Outcome {
  bool done = false;
  int calls = 0;
  tvx::Value result;
  tvx::ErrorRef error;
  TVXJSFunction::Completion handler() {
    return [this](const tvx::Value& r, const tvx::ErrorRef& e) {
      calls++;
      done = true;
      result = r;
      error = e;
    };
  }
};

// An outcome filled on a completion queue, read on main.
struct QueuedOutcome {
  std::mutex mutex;
  int calls = 0;
  bool onMain = false;
  tvx::Value result;
  tvx::ErrorRef error;
  TVXJSFunction::Completion handler() {
    return [this](const tvx::Value& r, const tvx::ErrorRef& e) {
      std::lock_guard lock(mutex);
      calls++;
      // Sticks once set, so one completion on the main thread is seen even if a later one came on
      // the queue.
      onMain = onMain || tvx::isMainThread();
      result = r;
      error = e;
    };
  }
  int callCount() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

// rfind with position 0 can match at the start only, so a message counts by its beginning,
// whatever detail follows.
bool hasMessageStartingWith(const std::vector<std::string>& messages, const std::string& prefix) {
  return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
}

class JSContextTest : public ScriptPageTest {
 protected:
  void SetUp() override {
    ScriptPageTest::SetUp();
    url = servePage("/context.html", tvx::adserver::kScriptContextTestPage);
  }
  TVXJSContextRef make(std::weak_ptr<tvx::Object> source = {}) {
    return TVXJSContext::create(std::make_shared<TVXWebViewConfiguration>(), TVXEventContext::rootContext(), std::move(source));
  }
  TVXJSContextRef loaded(std::weak_ptr<tvx::Object> source = {}) { return loadedScriptContext(url, std::move(source)); }
  tvx::Value evaluate(const TVXJSContextRef& context, const std::string& script) {
    bool done = false;
    tvx::Value result;
    // Goes to the web view controller directly, past the context's own holding of scripts, and
    // waits for the value. The error is dropped, so a test must judge a failed script by the value
    // it gets.
    context->webViewController()->asyncEvaluateJavaScriptFromString(script, [&](const tvx::Value& r, const tvx::ErrorRef&) {
      result = r;
      done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done; }));
    return result;
  }
  std::string url;
};

// A script page of the SDK runs on the content thread that no ad content shares, under the
// engine's own limit, whatever configuration it was given.
TEST_F(JSContextTest, ItsPageRunsApartUnderTheEnginesLimit) {
  auto configuration = std::make_shared<TVXWebViewConfiguration>();
  // Starts from the ad-content kind, the one that must not carry over: create() has to override
  // it, or the page would run with ad content.
  configuration->setContentKind(TVXWebViewContentKind::AdContent);
  auto context = TVXJSContext::create(configuration, TVXEventContext::rootContext());
  ASSERT_TRUE(runUntil([&] { return context->webViewController() != nullptr; }));
  auto web = context->webViewController()->webView()->configuration();
  EXPECT_TRUE(web->runsOnContentThreadApart);
  EXPECT_LE(web->scriptTimeLimit, 0);
}

// Scripts 1 to 3 come before the load is asked for and 4 while it is under way. None of them
// creates window.order, so they can work only once the page has. Script 5 finds the page ready and
// must still come after them.
TEST_F(JSContextTest, ScriptsBeforeTheLoadRunAfterItInOrder) {
  auto context = make();
  for (int i = 1; i <= 3; i++) context->evaluateScript("window.order.push(" + std::to_string(i) + ")");
  bool done = false;
  context->loadWithRequest(tvx::WebRequest(url), [&](const tvx::ErrorRef& e) {
    EXPECT_EQ(e, nullptr);
    done = true;
  });
  context->evaluateScript("window.order.push(4)");
  ASSERT_TRUE(runUntil([&] { return done; }));
  context->evaluateScript("window.order.push(5)");
  EXPECT_EQ(evaluate(context, "window.order.join()").stringValue(), "1,2,3,4,5");
}

// The script given before the failed load is thrown away with an error event, so window.held stays
// undefined. The context stays usable: a script given afterwards runs and sets later to 2, hence
// "undefined,2".
TEST_F(JSContextTest, FailedLoadDropsHeldScripts) {
  server().respond("/broken.html", tvx::adserver::Response::reset());
  tvx::testing::EventRecorder recorder;
  auto context = make();
  context->evaluateScript("window.held = 1");
  tvx::ErrorRef error;
  bool done = false;
  context->loadWithRequest(tvx::WebRequest(pageURL("/broken.html")), [&](const tvx::ErrorRef& e) {
    error = e;
    done = true;
  });
  ASSERT_TRUE(runUntil([&] { return done; }));
  EXPECT_TRUE(error);
  context->evaluateScript("window.later = 2");
  EXPECT_EQ(evaluate(context, "String(window.held) + ',' + window.later").stringValue(), "undefined,2");
  recorder.settle();
  EXPECT_TRUE(hasMessageStartingWith(recorder.errorMessages(), "Failed to load. Buffered scripts will not be run."));
}

TEST_F(JSContextTest, AResponseCheckRefusesTheMainDocumentWithItsOwnError) {
  server().respond("/failing.html", tvx::adserver::Response::html("<script>window.ran = 1</script>", 503));
  std::vector<long> seen;
  auto check = [&](const tvx::WebResponse& response) -> tvx::ErrorRef {
    seen.push_back(response.statusCode);
    // Null lets the response through and an error refuses it; the load then ends with that same
    // error, not one of the context's own.
    return response.statusCode == 200 ? nullptr : TVXErrorWithInternalCodeAndDescription(8, "refused");
  };
  auto context = make();
  tvx::ErrorRef error;
  bool done = false;
  context->loadWithRequest(tvx::WebRequest(pageURL("/failing.html")), [&](const tvx::ErrorRef& e) {
    error = e;
    done = true;
  }, check);
  ASSERT_TRUE(runUntil([&] { return done; }));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(), "refused");
  EXPECT_TRUE(evaluate(context, "String(window.ran)").stringValue() != "1");  // the document never ran

  // The same context then loads a page the check accepts; without a check any status loads.
  done = false;
  context->loadWithRequest(tvx::WebRequest(url), [&](const tvx::ErrorRef& e) {
    error = e;
    done = true;
  }, check);
  ASSERT_TRUE(runUntil([&] { return done; }));
  EXPECT_FALSE(error);
  done = false;
  context->loadWithRequest(tvx::WebRequest(pageURL("/failing.html")), [&](const tvx::ErrorRef& e) {
    error = e;
    done = true;
  });
  ASSERT_TRUE(runUntil([&] { return done; }));
  EXPECT_FALSE(error);
  // The third load also met a 503 but was given no check, so it adds nothing here and succeeds.
  EXPECT_EQ(seen, (std::vector<long>{503, 200}));
}

// With the setting off, both ways of loading must end with code 2. Waiting for a non-null error
// means that a load which succeeded would fail the test rather than pass unnoticed.
TEST_F(JSContextTest, RefusedLoadCompletesWithRequestError2) {
  setSettings({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, false}});
  auto context = make();
  tvx::ErrorRef htmlError, requestError;
  context->loadWithHTMLString("<p>x</p>", url, [&](const tvx::ErrorRef& e) { htmlError = e; });
  ASSERT_TRUE(runUntil([&] { return htmlError != nullptr; }));
  EXPECT_EQ(htmlError->domain(), TVXErrorDomain);
  EXPECT_EQ(htmlError->code(), 2);
  context->loadWithRequest(tvx::WebRequest(url), [&](const tvx::ErrorRef& e) { requestError = e; });
  ASSERT_TRUE(runUntil([&] { return requestError != nullptr; }));
  EXPECT_EQ(requestError->code(), 2);
}

TEST_F(JSContextTest, RoutesMessagesByAdKey) {
  auto context = loaded();
  auto ad = std::make_shared<Source>();
  context->registerMessageSourceForKey(ad, "ad1");
  std::vector<std::string> received;
  auto center = TVXNotificationCenter::sharedInstance();
  auto forAd = center->addObserverForName("com.tavrix.ad.action.received.log", ad, nullptr,
                                          [&](const tvx::Notification& n) { received.push_back("ad:" + n.userInfo["parameters"]["n"].stringValue()); });
  auto forContext = center->addObserverForName("com.tavrix.ad.action.received.log", context, nullptr,
                                               [&](const tvx::Notification& n) { received.push_back("default:" + n.userInfo["parameters"]["n"].stringValue()); });
  // While some ad is registered, a message naming an unknown ad is dropped: n=1 reaches ad1, n=2
  // names ad2 and reaches neither observer, n=3 names no ad and goes to the context.
  evaluate(context, "post('vmsg://tvx/log?ad_mid=ad1&n=1'); post('vmsg://tvx/log?ad_mid=ad2&n=2'); post('vmsg://tvx/log?n=3');");
  ASSERT_TRUE(runUntil([&] { return received.size() == 2; }));
  drainMainQueue();
  EXPECT_EQ(received, (std::vector<std::string>{"ad:1", "default:3"}));
  context->unregisterMessageHandlerForKey("ad1");
  evaluate(context, "post('vmsg://tvx/log?ad_mid=ad1&n=4'); post('vmsg://tvx/log?n=5');");
  // With no ad registered every message goes to the default handler.
  ASSERT_TRUE(runUntil([&] { return received.size() == 4; }));
  EXPECT_EQ(received[2], "default:4");
  EXPECT_EQ(received[3], "default:5");
  center->removeEventObserver(forAd);
  center->removeEventObserver(forContext);
  // Ordinary navigations inside a context go on.
  auto controller = context->webViewController();
  EXPECT_TRUE(context->webViewControllerShouldStartLoadWithRequest(controller, tvx::WebRequest("http://cdn.tavrix.example/x.js"),
                                                                   tvx::NavigationType::Other));
}

TEST_F(JSContextTest, ClassicCallIsAnsweredByThePage) {
  auto context = loaded();
  for (const char* name : {"echo", "echoByFrame"}) {
    SCOPED_TRACE(name);
    Outcome outcome;
    auto function = context->functionWithName(name);
    // The value ends in U+2028, which JSON allows inside a string but older JavaScript did not
    // allow in a literal, so a payload pasted in as script text could break the call.
    function->callWithArguments(tvx::Value::dictionary({{"k", "v\xE2\x80\xA8"}}), outcome.handler());
    ASSERT_TRUE(runUntil([&] { return outcome.done; }));
    EXPECT_EQ(outcome.error, nullptr);
    EXPECT_EQ(outcome.result["echo"]["k"].stringValue(), "v\xE2\x80\xA8");
  }
  struct Case {
    const char* function;
    tvx::Value args;
    const char* description;
  };
  // The page can report failure in two ways, a failure with a reason or a result marked
  // unsuccessful with an error text; both must reach the caller as code 3 with the page's own
  // words.
  const Case failures[] = {
      {"fail", tvx::Value::dictionary({{"reason", "no fill"}}), "no fill"},
      {"reportFailure", tvx::Value::dictionary({{"error", "bad input"}}), "bad input"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.function);
    Outcome outcome;
    context->functionWithName(c.function)->callWithArguments(c.args, outcome.handler());
    ASSERT_TRUE(runUntil([&] { return outcome.done; }));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), TVXErrorDomainInternal);
    EXPECT_EQ(outcome.error->code(), 3);
    EXPECT_EQ(outcome.error->localizedDescription(), c.description);
  }
  // "success" false without an "error" text is a result.
  Outcome noText;
  context->functionWithName("reportFailure")->callWithArguments(tvx::Value::dictionary(), noText.handler());
  ASSERT_TRUE(runUntil([&] { return noText.done; }));
  EXPECT_EQ(noText.error, nullptr);
  // The default of true makes a missing "success" fail the check too.
  EXPECT_FALSE(noText.result["success"].boolValue(true));
}

// A page's answer is posted as its "result" action from the context, with its parameters,
// before the call completes, whether the call completes on main or on a queue of its own.
TEST_F(JSContextTest, AnAnswerIsPostedAsAResultActionBeforeTheCallCompletes) {
  auto context = loaded();
  auto queue = tvx::DispatchQueue::create("test.js-function.answers");
  std::mutex mutex;
  std::vector<std::string> seen;
  auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
      TVXNotificationReceivedActionResult, context, nullptr, [&](const tvx::Notification& n) {
        std::lock_guard lock(mutex);
        // Records the action's id and whether it carried a vmsg: address, so the comparison below
        // shows both that the action belongs to this call and that it came before the completion.
        seen.push_back("posted:" + n.userInfo[TVXActionUserInfoKeyParameters]["id"].stringValue() +
                       (n.userInfo[TVXActionUserInfoKeyNavigationURL].stringValue().starts_with("vmsg:") ? ":url" : ""));
      });
  for (bool onQueue : {false, true}) {
    SCOPED_TRACE(onQueue);
    auto function = context->functionWithName("echo");
    bool done = false;
    function->callWithArguments(
        tvx::Value::dictionary({{"k", "v"}}),
        [&](const tvx::Value& result, const tvx::ErrorRef& error) {
          std::lock_guard lock(mutex);
          seen.push_back(std::string("completed:") + (error ? "error" : result["echo"]["k"].stringValue()));
          done = true;
        },
        onQueue ? queue : nullptr);
    // done is read under the mutex because in the second round the completion runs on the queue,
    // not on the main thread that waits here.
    ASSERT_TRUE(runUntil([&] {
      std::lock_guard lock(mutex);
      return done;
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"posted:" + function->resultIdentifier() + ":url", "completed:v"}));
    seen.clear();
  }
  TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
}

// The page gets the payload as values of their own types, whole (NUL characters, characters
// outside the basic plane, a large string), and its answer comes back as it gave it.
TEST_F(JSContextTest, ClassicCallHandsThePageValuesAndGetsThemBack) {
  auto context = loaded();
  const std::string large(3 * 1024 * 1024, 'x');
  // 1 << 40 is too big for 32 bits but well below 2^53, so a JavaScript number holds it exactly
  // and it can come back equal.
  const tvx::Value args = tvx::Value::dictionary({
      {"bool", true},
      {"double", 2.5},
      {"emoji", "\xF0\x9F\x98\x80"},
      {"int", int64_t{1} << 40},
      {"large", large},
      {"list", tvx::Value::array({1, "two", tvx::Value()})},
      {"nested", tvx::Value::dictionary({{"quote", "'\"</script>\\\xE2\x80\xA8"}})},
      {"nul", std::string("a\0b", 3)},
      {"null", tvx::Value()},
  });
  Outcome outcome;
  context->functionWithName("describe")->callWithArguments(args, outcome.handler());
  ASSERT_TRUE(runUntil([&] { return outcome.done; }));
  ASSERT_EQ(outcome.error, nullptr);
  // Lengths are counted in UTF-16 units: the emoji is four bytes in UTF-8 but a surrogate pair in
  // the page, so 2; "a", NUL and "b" make 3; the large string is 3 * 1024 * 1024 = 3145728. A
  // payload cut at the NUL would show 1.
  EXPECT_EQ(outcome.result["types"].stringValue(),
            "bool:boolean,double:number,emoji:string2,int:number,large:string3145728,list:array,nested:object,nul:string3,"
            "null:null");
  EXPECT_EQ(outcome.result["echo"], args);

  // Text the page makes that UTF-8 cannot hold as it is: NUL stays, a lone surrogate becomes
  // U+FFFD, in both call forms.
  Outcome classic;
  context->functionWithName("oddText")->callWithArguments(tvx::Value::dictionary(), classic.handler());
  Outcome direct;
  // callFunctionWithName takes the page function's path itself, so the name given to
  // functionWithName plays no part here.
  context->functionWithName("unused")->callFunctionWithName("tavrix.zeph.asyncOddText", tvx::Value::dictionary({{"nul", std::string("\0", 1)}}),
                                                            direct.handler());
  ASSERT_TRUE(runUntil([&] { return classic.done && direct.done; }));
  for (const Outcome* o : {&classic, &direct}) {
    ASSERT_EQ(o->error, nullptr);
    // The expected text is built with its length, since a plain C string would end at the NUL and
    // compare as "a".
    EXPECT_EQ(o->result["nul"].stringValue(), std::string("a\0b", 3));
    // The literal is split because "b" is a hex digit and would be read as part of the escape
    // before it.
    EXPECT_EQ(o->result["lone"].stringValue(), "a\xEF\xBF\xBD" "b");
  }
  EXPECT_EQ(direct.result["echo"]["nul"].stringValue(), std::string("\0", 1));
}

// A page function that throws does not answer: the call ends by its time-out, once; so does a
// call to a page whose content has gone.
TEST_F(JSContextTest, AThrowingOrGonePageEndsTheCallByItsTimeOut) {
  auto context = loaded();
  auto gone = loaded();
  useMockTime();
  gone->webViewController()->webView()->terminateWebContentProcessForTesting();
  Outcome thrown;
  auto function = context->functionWithName("throwing");
  function->callWithArguments(tvx::Value::dictionary(), thrown.handler());
  Outcome toGone;
  gone->functionWithName("echo")->callWithArguments(tvx::Value::dictionary(), toGone.handler());
  // Moves the clock in small steps until the page reports the call's identifier, which shows the
  // function was entered before it threw. Only then is the time-out run down, so this cannot be
  // mistaken for a call that did not reach its page.
  ASSERT_TRUE(runUntil([&] {
    advance(0.005);
    return evaluate(context, "window.lastId || ''").stringValue() == function->resultIdentifier();
  }));
  advance(11);
  ASSERT_TRUE(runUntil([&] { return thrown.done && toGone.done; }));
  for (const Outcome* o : {&thrown, &toGone}) {
    ASSERT_TRUE(o->error);
    EXPECT_EQ(o->error->code(), 2);
    EXPECT_EQ(o->calls, 1);
  }
  EXPECT_EQ(thrown.error->localizedDescription(), "The JS function timed out. Function throwing");
  // The context still serves calls after the throw.
  Outcome after;
  context->functionWithName("echo")->callWithArguments(tvx::Value::dictionary({{"k", 1}}), after.handler());
  ASSERT_TRUE(runUntil([&] {
    advance(0.005);
    evaluate(context, "0");  // a turn of the page, so the advance reaches its timers
    return after.done;
  }));
  EXPECT_EQ(after.result["echo"]["k"].integerValue(), 1);
}

TEST_F(JSContextTest, ClassicCallTimesOutAndIgnoresALateAnswer) {
  auto context = loaded();
  useMockTime();
  Outcome outcome;
  auto function = context->functionWithName("silent");
  function->callWithArguments(std::nullopt, outcome.handler());
  ASSERT_TRUE(runUntil([&] {
    advance(0.005);
    return evaluate(context, "window.lastId || ''").stringValue() == function->resultIdentifier();
  }));
  advance(8);
  // Open at about 8 s and over at about 10.5 s, so the time-out lies between them; a few
  // milliseconds already passed while waiting for the page.
  EXPECT_FALSE(outcome.done);
  advance(2.5);
  ASSERT_TRUE(outcome.done);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code(), 2);
  EXPECT_EQ(outcome.error->localizedDescription(), "The JS function timed out. Function silent");
  evaluate(context, "answer(window.lastId, '{}')");
  drainMainQueue();
  EXPECT_EQ(outcome.calls, 1);

  // A second call on the same object only posts the error event.
  tvx::testing::EventRecorder recorder;
  Outcome second;
  function->callWithArguments(std::nullopt, second.handler());
  // Twenty seconds is past the time-out of an accepted call, so the refused one does not end that
  // way either: its handler stays uncalled, and another call needs a new function object.
  advance(20);
  EXPECT_FALSE(second.done);
  recorder.settle();
  EXPECT_TRUE(hasMessageStartingWith(recorder.errorMessages(), "TVXJSFunction does not support multiple calls."));
}

TEST_F(JSContextTest, AnswersFromAnotherContextAreIgnored) {
  auto context = loaded();
  auto other = loaded();
  Outcome outcome;
  auto function = context->functionWithName("silent");
  function->callWithArguments(std::nullopt, outcome.handler());
  ASSERT_TRUE(runUntil([&] { return evaluate(context, "window.lastId || ''").stringValue() == function->resultIdentifier(); }));
  // The identifier is the right one, so what must stop this answer is its sender, the other page.
  evaluate(other, "answer('" + function->resultIdentifier() + "', '{\"forged\":1}')");
  drainMainQueue();
  EXPECT_FALSE(outcome.done);
  // Nor does an answer of this page that names an ad: it goes to that ad's handler.
  auto ad = std::make_shared<Source>();
  context->registerMessageSourceForKey(ad, "ad1");
  evaluate(context, "post(resultURL(window.lastId) + '&ad_mid=ad1&result=' + encodeURIComponent('{\"forged\":2}'))");
  drainMainQueue();
  EXPECT_FALSE(outcome.done);
  context->unregisterMessageHandlerForKey("ad1");
  // Neither forged answer may have used up the call: the real one still completes it and carries
  // none of their values.
  evaluate(context, "answer(window.lastId, '{\"real\":1}')");
  ASSERT_TRUE(runUntil([&] { return outcome.done; }));
  EXPECT_EQ(outcome.error, nullptr);
  EXPECT_EQ(outcome.result["real"].integerValue(), 1);
  EXPECT_TRUE(outcome.result["forged"].isNull());
}

// With a completion queue, every outcome (answer, failure, bad text, time-out) completes there,
// once; answers for another identifier and late answers are still ignored.
TEST_F(JSContextTest, ACallWithACompletionQueueCompletesOnIt) {
  auto context = loaded();
  auto queue = tvx::DispatchQueue::create("test.js-function.completions");
  struct Case {
    const char* function;
    tvx::Value args;
    const char* echoed;      // the answer's echo.k, or
    const char* failure;     // the error text
  };
  const Case cases[] = {
      {"echo", tvx::Value::dictionary({{"k", "v"}}), "v", nullptr},
      {"fail", tvx::Value::dictionary({{"reason", "no fill"}}), nullptr, "no fill"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    QueuedOutcome outcome;
    context->functionWithName(c.function)->callWithArguments(c.args, outcome.handler(), queue);
    ASSERT_TRUE(runUntil([&] { return outcome.callCount() > 0; }));
    // Waits behind whatever is already on the queue, so a second completion would be counted
    // before the check.
    queue->sync([] {});
    std::lock_guard lock(outcome.mutex);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.onMain);
    if (c.echoed) {
      EXPECT_EQ(outcome.error, nullptr);
      EXPECT_EQ(outcome.result["echo"]["k"].stringValue(), c.echoed);
    } else {
      ASSERT_TRUE(outcome.error);
      EXPECT_EQ(outcome.error->code(), 3);
      EXPECT_EQ(outcome.error->localizedDescription(), c.failure);
    }
  }

  // Another identifier's answer is not this call's; text that is not JSON fails it; a second
  // answer finds it done.
  QueuedOutcome parsed;
  auto silent = context->functionWithName("silent");
  silent->callWithArguments(std::nullopt, parsed.handler(), queue);
  ASSERT_TRUE(runUntil([&] { return evaluate(context, "window.lastId || ''").stringValue() == silent->resultIdentifier(); }));
  // Draining the main queue lets the message be handled, and sync lets a completion it caused run;
  // only after both does a count of 0 mean the answer was ignored.
  evaluate(context, "answer('another', '{}')");
  drainMainQueue();
  queue->sync([] {});
  EXPECT_EQ(parsed.callCount(), 0);
  // This answer has the right identifier, so it ends the call even though its text cannot be
  // parsed; the valid one sent next comes too late to change the outcome.
  evaluate(context, "answer(window.lastId, 'not json')");
  ASSERT_TRUE(runUntil([&] { return parsed.callCount() > 0; }));
  evaluate(context, "answer(window.lastId, '{}')");
  drainMainQueue();
  queue->sync([] {});
  {
    std::lock_guard lock(parsed.mutex);
    EXPECT_EQ(parsed.calls, 1);
    EXPECT_FALSE(parsed.onMain);
    ASSERT_TRUE(parsed.error);
    EXPECT_EQ(parsed.error->code(), 3);
    EXPECT_EQ(parsed.error->localizedDescription().rfind("Failed to deserialize result JSON string: ", 0), 0u);
  }

  // The time-out completes on the queue, and the answer after it is dropped.
  useMockTime();
  QueuedOutcome timedOut;
  auto late = context->functionWithName("silent");
  late->callWithArguments(std::nullopt, timedOut.handler(), queue);
  ASSERT_TRUE(runUntil([&] {
    advance(0.005);
    return evaluate(context, "window.lastId || ''").stringValue() == late->resultIdentifier();
  }));
  // About 11 s since the call, past the time-out; the completion still has to run on the queue,
  // hence the wait instead of a direct check.
  advance(11);
  ASSERT_TRUE(runUntil([&] { return timedOut.callCount() > 0; }));
  evaluate(context, "answer(window.lastId, '{}')");
  drainMainQueue();
  queue->sync([] {});
  std::lock_guard lock(timedOut.mutex);
  EXPECT_EQ(timedOut.calls, 1);
  EXPECT_FALSE(timedOut.onMain);
  ASSERT_TRUE(timedOut.error);
  EXPECT_EQ(timedOut.error->code(), 2);
}

TEST_F(JSContextTest, DirectAsyncCall) {
  auto context = loaded();
  struct Case {
    const char* function;
    tvx::Value argument;
    long code;  // 0: success
    const char* text;
  };
  // The page function answers with a dictionary, fails with a text, or gives a type that is not
  // accepted; the last is an error of code 3 rather than a result.
  const Case cases[] = {
      {"tavrix.zeph.asyncEcho", tvx::Value::dictionary({{"v", 5}}), 0, ""},
      {"tavrix.zeph.asyncEcho", tvx::Value::dictionary({{"fail", "boom"}}), 3, "boom"},
      {"tavrix.zeph.asyncNumber", tvx::Value::dictionary(), 3, "JS function returned an invalid type. Function: tavrix.zeph.asyncNumber"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Outcome outcome;
    context->functionWithName("unused")->callFunctionWithName(c.function, c.argument, outcome.handler());
    ASSERT_TRUE(runUntil([&] { return outcome.done; }));
    if (c.code == 0) {
      EXPECT_EQ(outcome.error, nullptr);
      EXPECT_EQ(outcome.result["v"].integerValue(), 5);
    } else {
      ASSERT_TRUE(outcome.error);
      EXPECT_EQ(outcome.error->code(), c.code);
      EXPECT_EQ(outcome.error->localizedDescription(), c.text);
    }
  }
}

// An answered call, and the context it was made on, go as soon as nothing else holds them:
// the call's time-out timer, long before it fires, keeps neither (nor the context's web view).
TEST_F(JSContextTest, AnAnsweredCallLetsItsContextGoBeforeItsTimeOut) {
  auto context = loaded();
  useMockTime();
  std::weak_ptr<TVXJSContext> weakContext = context;
  std::weak_ptr<tvx::WebView> weakView = context->webViewController()->webView();
  std::weak_ptr<TVXJSFunction> classic, direct;
  {
    // The inner block owns both calls and their outcomes; leaving it drops the test's references,
    // and the weak ones then show whether something else still holds the calls.
    Outcome first, second;
    auto call = context->functionWithName("echo");
    classic = call;
    call->callWithArguments(tvx::Value::dictionary({{"k", "v"}}), first.handler());
    ASSERT_TRUE(runUntil([&] {
      // Steps of 5 ms keep the clock far from the time-out, so its timer is still pending when the
      // references go.
      advance(0.005);
      evaluate(context, "0");
      return first.done;
    }));
    auto asyncCall = context->functionWithName("unused");
    direct = asyncCall;
    asyncCall->callFunctionWithName("tavrix.zeph.asyncEcho", tvx::Value::dictionary({{"v", 5}}), second.handler());
    ASSERT_TRUE(runUntil([&] { return second.done; }));
    EXPECT_EQ(first.error, nullptr);
    EXPECT_EQ(second.error, nullptr);
  }
  context.reset();
  // The clock is not moved here, so a pending timer that owned the call, the context or the view
  // would keep it past this wait.
  EXPECT_TRUE(runUntil([&] { return classic.expired() && direct.expired() && weakContext.expired() && weakView.expired(); }));
}

TEST_F(JSContextTest, ScriptTextKeepsNamesLiteral) {
  EXPECT_EQ(TVXJSScriptForFunctionName("onAdVisibilityChanged", std::nullopt), "ZEPH_ReceiveMessage('onAdVisibilityChanged');");
  EXPECT_EQ(TVXJSScriptForFunctionName("e", tvx::Value::dictionary({{"a", 1}})), "ZEPH_ReceiveMessage('e', {\"a\":1});");
  // Arguments that cannot be serialised give the call without them.
  EXPECT_EQ(TVXJSScriptForFunctionName("e", tvx::Value(std::nan(""))), "ZEPH_ReceiveMessage('e');");
  // Hostile names and line separators stay inside the string.
  auto context = loaded();
  // Holds a quote that would close the literal, a statement to run if it did, U+2028, a backslash,
  // a line break and a closing script tag. The page must receive it as one name, character for
  // character, and window.injected must stay undefined.
  const std::string hostile = "x');window.injected=1;('\xE2\x80\xA8\\\n</script>";
  context->asyncEvaluateFunction(hostile, tvx::Value::dictionary({{"t", "a\xE2\x80\xA9"}}));
  context->asyncEvaluateFunction("plain", std::nullopt);
  ASSERT_TRUE(runUntil([&] { return evaluate(context, "window.received.length").integerValue() == 2; }));
  EXPECT_TRUE(evaluate(context, "window.injected === undefined").boolValue());
  EXPECT_EQ(evaluate(context, "window.received[0][0]").stringValue(), hostile);
  EXPECT_EQ(evaluate(context, "window.received[0][1].t").stringValue(), "a\xE2\x80\xA9");
  EXPECT_TRUE(evaluate(context, "window.received[1][1] === null").boolValue());
}

// The context refers to its source weakly, so functionWithName gives null once the source is gone
// and a caller has to be ready for that.
TEST_F(JSContextTest, FunctionNeedsALiveMessageSource) {
  auto source = std::make_shared<Source>();
  auto context = make(source);
  EXPECT_TRUE(context->functionWithName("echo"));
  source.reset();
  EXPECT_EQ(context->functionWithName("echo"), nullptr);
}

// The context itself is the sender of the notification, which is how an observer can tell whose
// content died and ignore the end of unrelated pages.
TEST_F(JSContextTest, DeadWebContentFailsTheContext) {
  auto context = loaded();
  int terminations = 0;
  auto center = TVXNotificationCenter::sharedInstance();
  auto token = center->addObserverForName(TVXNotificationWebJSContextProcessDidTerminate, context, nullptr,
                                          [&](const tvx::Notification&) { terminations++; });
  context->webViewController()->webView()->terminateWebContentProcessForTesting();
  ASSERT_TRUE(runUntil([&] { return terminations == 1; }));
  center->removeEventObserver(token);
}

}  // namespace
