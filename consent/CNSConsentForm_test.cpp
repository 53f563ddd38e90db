/*
 * Runs consent forms through their whole life against a scripted consent endpoint: loading,
 * presenting over a view controller, a choice made in the page, and dismissal. Each test sets a
 * reply, calls update() to apply it, and only then loads or presents, because what a load gives
 * depends on the last reply. Completion errors gather in one list in the order they arrive, with a
 * null entry for success. Presentation and completions are asynchronous, so the tests wait with
 * runUntil on a visible condition before they check anything that follows from it.
 */
#include "TavrixMobileAds/CNSConsentForm.h"

#include <gtest/gtest.h>

#include "consent/CNSConsentViewController.h"
#include "consent/CNSMainWindowView.h"
#include "consent/CNSView.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/ConsentTest.h"

namespace {

using tvx::Value;
using tvx::adserver::ConsentEndpoint;
using tvx::adserver::Response;

// gtest builds a new fixture object for each test, so the result list starts empty every time,
// while the indexes keep growing within one test.
class CNSConsentFormTest : public tvx::testing::ConsentTest {
 protected:
  // Presents the form; the handler's results land in `results`.
  void present(const std::shared_ptr<CNSConsentForm>& form, const tvx::ViewControllerRef& from) {
    form->presentFromViewController(from, [this](const tvx::ErrorRef& error) {
      // Checked on every completion, so a handler that arrives on a worker thread fails whichever
      // test presented the form.
      EXPECT_TRUE(tvx::isMainThread());
      results.push_back(error);
    });
  }
  // A reply that asks for consent with the test form, and the loaded form.
  std::shared_ptr<CNSConsentForm> loadConsentForm() {
    // The helper returns a value, and gtest's fatal ASSERT macros compile only in functions
    // returning void. It therefore uses EXPECT, and callers must assert on the returned form
    // before using it.
    replyWithForm("CONSENT_SIGNAL_COLLECT_CONSENT");
    EXPECT_FALSE(update());
    auto [form, error] = loadForm();
    EXPECT_FALSE(error);
    return form;
  }
  std::vector<tvx::ErrorRef> results;
  std::shared_ptr<tvx::UserDefaults> defaults() { return tvx::UserDefaults::standard(); }
};

TEST_F(CNSConsentFormTest, LoadingWithoutAFormNamesWhatIsMissing) {
  auto [form, error] = loadForm();
  ASSERT_TRUE(error);
  EXPECT_FALSE(form);
  // Both failures are told apart by their text: the first load happens before any update, the
  // second after a valid reply that brought no form.
  EXPECT_EQ(error->code(), 7);
  EXPECT_NE(error->localizedDescription().find("Request a consent form using"), std::string::npos);

  ASSERT_FALSE(update());  // a reply without a form
  std::tie(form, error) = loadForm();
  ASSERT_TRUE(error);
  EXPECT_NE(error->localizedDescription().find("User does not require consent"), std::string::npos);
  // A failed load is logged too, so the two attempts leave two records.
  EXPECT_EQ(logRecordCount("load_form_l"), 2u);
}

TEST_F(CNSConsentFormTest, LoadPresentAndDismissWriteTheChosenConsent) {
  auto root = showRootViewController();
  replyWithForm("CONSENT_SIGNAL_COLLECT_CONSENT");
  ASSERT_FALSE(update());
  EXPECT_EQ(info()->formStatus(), 1);
  EXPECT_FALSE(info()->canRequestAds());

  auto [loaded, error] = loadForm();
  // The streamed text is evaluated only when the assertion fails, so the null error of a good load
  // is not dereferenced.
  ASSERT_FALSE(error) << error->description();
  ASSERT_TRUE(loaded);
  // Lambdas cannot capture a structured binding before C++20, and the waits below capture the form
  // by reference.
  auto form = loaded;
  // Until it is shown, the page runs in the parking view inside the key window.
  EXPECT_EQ(viewOf(form)->webView()->superview(), std::static_pointer_cast<tvx::View>(CNSPlaceholderView()));
  EXPECT_TRUE(CNSPlaceholderView()->window());

  present(form, root);
  ASSERT_TRUE(runUntil([&] {
    // Comparing the joined names checks the order as well as the set of calls: assets first, then
    // att, then presented.
    return evaluate(viewOf(form)->webView(), "cnsCalls.map(c => c.fn).join(',')") == Value("assets,att,presented");
  }));
  auto controller = std::dynamic_pointer_cast<CNSConsentViewController>(root->presentedViewController());
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->modalPresentationStyle(), tvx::ModalPresentationStyle::OverFullScreen);
  EXPECT_EQ(controller->modalTransitionStyle(), tvx::ModalTransitionStyle::CrossDissolve);
  EXPECT_EQ(viewOf(form)->webView()->superview(), std::static_pointer_cast<tvx::View>(viewOf(form)));
  auto calls = evaluate(viewOf(form)->webView(), "cnsCalls");
  EXPECT_EQ(calls[0]["arg"]["app_name"], Value("Test App"));
  EXPECT_EQ(calls[0]["arg"]["app_icon"], Value(""));
  EXPECT_EQ(calls[1]["arg"], Value::dictionary({{"attmas", 100}, {"reason", 1}}));
  // The handler belongs to the dismissal, so a form that is merely on screen has reported nothing
  // yet.
  EXPECT_TRUE(results.empty());

  // Plays the user's choice. The signal becomes the stored status 3, and the second argument
  // becomes the TCF string in user defaults.
  evaluate(viewOf(form)->webView(), "cnsChoose('CONSENT_SIGNAL_PERSONALIZED_ADS', 'CPchosen')");
  ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
  EXPECT_FALSE(results[0]);
  EXPECT_FALSE(root->presentedViewController());
  EXPECT_EQ(defaults()->objectForKey("IABTCF_TCString"), Value("CPchosen"));
  EXPECT_EQ(defaults()->objectForKey("IABTCF_gdprApplies"), Value(1));
  EXPECT_EQ(defaults()->objectForKey("cns_status"), Value(3));
  EXPECT_EQ(info()->consentStatus(), 3);
  EXPECT_TRUE(info()->canRequestAds());
  EXPECT_EQ(viewOf(form)->webView()->superview(), std::static_pointer_cast<tvx::View>(CNSPlaceholderView()));
}

TEST_F(CNSConsentFormTest, PresentationPreconditionsFailWithoutShowingAnything) {
  auto root = showRootViewController();
  auto form = loadConsentForm();
  ASSERT_TRUE(form);

  // Neither refusal may use up the form, since the same object is presented for real further down.
  present(form, nullptr);
  present(form, tvx::ViewController::create());  // its view is in no window
  ASSERT_TRUE(runUntil([&] { return results.size() == 2; }));
  EXPECT_EQ(results[0]->code(), 9);
  EXPECT_EQ(results[0]->localizedDescription(), "Cannot present from a nil view controller.");
  EXPECT_EQ(results[1]->localizedDescription(), "The provided view controller is not being presented.");
  EXPECT_FALSE(hasPresented(form));

  present(form, root);
  // The first call keeps its handler until the form is dismissed, so the third result can only
  // come from this second call.
  present(form, root);
  ASSERT_TRUE(runUntil([&] { return results.size() == 3; }));
  EXPECT_EQ(results[2]->code(), 6);
  EXPECT_EQ(results[2]->localizedDescription(), "Already presented. Cannot reuse form.");
  // The next refusal depends on the controller already presenting something, so the test must not
  // go on before that is true.
  ASSERT_TRUE(runUntil([&] { return root->presentedViewController() != nullptr; }));

  // Another form cannot be shown over the presenting controller.
  auto [second, secondError] = loadForm();
  ASSERT_TRUE(second);
  present(second, root);
  ASSERT_TRUE(runUntil([&] { return results.size() == 4; }));
  EXPECT_EQ(results[3]->localizedDescription(), "The provided view controller is already presenting another view controller.");

  // A dismissal with an error status reports it and leaves the status unknown.
  evaluate(viewOf(form)->webView(), "cnsSend('dismiss', {status: 'error: no choice'})");
  // The fifth result comes from the first form's handler, which has been pending since its
  // successful presentation.
  ASSERT_TRUE(runUntil([&] { return results.size() == 5; }));
  EXPECT_EQ(results[4]->code(), 5);
  EXPECT_EQ(results[4]->localizedDescription(), "error: no choice");
  EXPECT_EQ(info()->consentStatus(), 0);
}

TEST_F(CNSConsentFormTest, LoadAndPresentIfRequiredShowsNothingWhenAdsMayBeRequested) {
  auto root = showRootViewController();
  replyWithForm("CONSENT_SIGNAL_NOT_REQUIRED");
  ASSERT_FALSE(update());
  bool called = false;
  CNSConsentForm::loadAndPresentIfRequiredFromViewController(root, [&](const tvx::ErrorRef& error) {
    EXPECT_FALSE(error);
    called = true;
  });
  EXPECT_FALSE(called);  // queued on the main queue
  ASSERT_TRUE(runUntil([&] { return called; }));
  // No record under this origin means that the form was not even loaded, rather than loaded and
  // then kept back.
  EXPECT_EQ(logRecordCount("load_form_lp"), 0u);
  EXPECT_FALSE(root->presentedViewController());

  replyWithForm("CONSENT_SIGNAL_COLLECT_CONSENT");
  ASSERT_FALSE(update());
  CNSConsentForm::loadAndPresentIfRequiredFromViewController(root, [&](const tvx::ErrorRef& error) { results.push_back(error); });
  ASSERT_TRUE(runUntil([&] { return root->presentedViewController() != nullptr; }));
  EXPECT_EQ(logRecordCount("load_form_lp"), 1u);
}

TEST_F(CNSConsentFormTest, PrivacyOptionsFormFollowsTheReplyAndItsCachedForm) {
  auto root = showRootViewController();
  auto privacyOptions = [&] {
    size_t before = results.size();
    CNSConsentForm::presentPrivacyOptionsFormFromViewController(root, [this](const tvx::ErrorRef& e) { results.push_back(e); });
    return before;
  };

  // Before any valid reply: unavailable, and one retry of the update however often asked.
  endpoint->setReply(Response::reset());
  ASSERT_TRUE(update());
  // The delay keeps the retry in flight while all three calls below are made, so they meet the
  // in-progress flag and start no further request.
  endpoint->setReply(Response::json(ConsentEndpoint::replyJSON("CONSENT_SIGNAL_NOT_REQUIRED", "NOT_REQUIRED")).withDelay(0.3));
  for (int i = 0; i < 3; i++) privacyOptions();
  ASSERT_TRUE(runUntil([&] { return results.size() == 3 && logRecordCount("lq_request") == 2; }));
  EXPECT_NE(results[0]->localizedDescription().find("Privacy options form unavailable."), std::string::npos);
  // One request is the failed update and the other is the single retry shared by the three calls.
  EXPECT_EQ(server.requestCount(ConsentEndpoint::kPath), 2u);

  privacyOptions();
  ASSERT_TRUE(runUntil([&] { return results.size() == 4; }));
  EXPECT_EQ(results[3]->localizedDescription(), "The privacy options form is unavailable because it is not required.");

  replyWithForm("CONSENT_SIGNAL_PERSONALIZED_ADS", "REQUIRED");
  ASSERT_FALSE(update());
  // The cached form is loaded after the reply has been applied, so a finished update() does not
  // yet mean that it is there.
  ASSERT_TRUE(runUntil([&] { return state()->cachedForm() != nullptr; }));
  auto cached = state()->cachedForm();
  privacyOptions();
  ASSERT_TRUE(runUntil([&] { return root->presentedViewController() != nullptr; }));
  EXPECT_TRUE(hasPresented(cached));
  // The successor is loading; until it is there the request is refused.
  privacyOptions();
  ASSERT_TRUE(runUntil([&] { return results.size() == 5; }));
  EXPECT_EQ(results[4]->localizedDescription(), "A privacy options form is being loaded. Please try again later.");
  ASSERT_TRUE(runUntil([&] { return state()->cachedForm() != cached && state()->cachedForm() != nullptr; }));
  // One load follows the reply and another follows the presentation that used up the cached form.
  EXPECT_TRUE(runUntil([&] { return logRecordCount("load_form_c") >= 2u; }));
}

TEST_F(CNSConsentFormTest, AnEndedContentProcessDismissesTheShownFormWithAnError) {
  auto root = showRootViewController();
  auto form = loadConsentForm();
  ASSERT_TRUE(form);
  present(form, root);
  ASSERT_TRUE(runUntil([&] { return root->presentedViewController() != nullptr; }));
  // Lets work already queued on the main queue finish, so the process ends under a form that is
  // fully shown.
  drainMainQueue();

  viewOf(form)->webView()->terminateWebContentProcessForTesting();
  ASSERT_TRUE(runUntil([&] { return results.size() == 1; }));
  ASSERT_TRUE(results[0]);
  EXPECT_EQ(results[0]->domain(), "com.tavrix.lorvel");
  // The same code as for a dismissal with an error status, so the app sees one kind of failure for
  // a form that ended badly.
  EXPECT_EQ(results[0]->code(), 5);
  EXPECT_FALSE(root->presentedViewController());
}

}  // namespace
