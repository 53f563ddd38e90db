/*
 * Checks how on-screen text becomes a fingerprint, from tokens and window hashes through a bounded
 * queue to a controller that walks the screen. The first tests feed fixed text straight to the
 * content and queue types. The later ones build a window, let a walk run, wait for the queues to
 * drain and only then read the result through the controller. Settings and the stored fingerprint
 * are shared between controllers, so tests set them before the walk they depend on.
 */
#include "signals/TVXContentHashing.h"

#include <gtest/gtest.h>

#include "core/TVXApplication.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "platform/webkit/WebView.h"
#include "settings/TVXSQLStorage.h"
#include "testing/SignalsTest.h"

namespace {

using Weights = TVXContent::Weights;

// Expected digests come from an independent implementation (Python: its own MurmurHash3,
// hashlib.md5, base64.urlsafe_b64encode).
constexpr const char* kLine1 = "The quick brown fox jumps over the lazy dog near the river bank today";
constexpr const char* kLine2 = "Second line has six or more words in it for sure";
constexpr const char* kTwoLineFingerprint = "jACYwu7b1eU4fY23aoxhX1cNhO_9iRMRsfPMtyxJktqFUxLMHJHZ9w==";

class TVXContentHashingTest : public tvx::testing::SignalsTest {};

// The score in each row is the length of the kept lines plus the walk number, here 1: 69 + 48 + 1
// = 118 for the two sentences, while "short" adds nothing. Rows two and three differ only in the
// shingle limit, which changes the fingerprint but leaves the score alone.
TEST_F(TVXContentHashingTest, FingerprintsMatchIndependentDigests) {
  struct Case {
    std::string text;
    int64_t maximumShingles;
    const char* fingerprint;
    int64_t score;
  } cases[] = {
      // Second line too short; "hello", "world" make one window of two tokens.
      {"Hello, World!\nok", 10, "8z44Ug==", 13 + 1},
      {std::string(kLine1) + "\n" + kLine2 + "\nshort", 10, kTwoLineFingerprint, 69 + 48 + 1},
      {std::string(kLine1) + "\n" + kLine2 + "\nshort", 3, "LEmS2oVTEswckdn3", 69 + 48 + 1},
      {"tiny\n\n", 10, "", 1},  // nothing kept: no fingerprint, score from the walk number alone
  };
  for (const auto& c : cases) {
    Weights w;
    w.maximumShingleCount = c.maximumShingles;
    auto content = std::make_shared<TVXContent>(1, w);
    content->updateContentWithText(c.text);
    EXPECT_EQ(content->fingerprint(), c.fingerprint) << c.text;
    EXPECT_EQ(content->score(), c.score) << c.text;
  }
}

TEST_F(TVXContentHashingTest, TokensAndRollingHashes) {
  using V = std::vector<std::string>;
  // Ideographs written without spaces become one token each while the Latin run stays whole, so
  // splitting has to go by character, not by byte.
  EXPECT_EQ(TVXContent::tokens("abcd漢字語"), (V{"abcd", "漢", "字", "語"}));
  // Punctuation and hyphens separate tokens, but letters and digits stay together, as in "a1".
  EXPECT_EQ(TVXContent::tokens("hello, world! a1-b2"), (V{"hello", "world", "a1", "b2"}));
  EXPECT_EQ(TVXContent::tokens("  ...  "), V{});

  V eight{"one", "two", "three", "four", "five", "six", "seven", "eight"};
  // Eight tokens and a window of six give 8 - 6 + 1 = 3 hashes.
  auto rolling = TVXContent::rollingHashes(eight, 6);
  ASSERT_EQ(rolling, (std::vector<uint64_t>{293462048, 546146344, 1039270263}));
  // Each rolled value must equal the hash computed afresh over [a, a + 6), so an error carried
  // along as the window slides would show at the second or third value.
  for (size_t a = 0; a < rolling.size(); ++a) EXPECT_EQ(rolling[a], TVXContent::windowHash(eight, a, a + 6));
  // Fewer tokens than the window still give one hash over what is there; only an empty list gives
  // none.
  EXPECT_EQ(TVXContent::rollingHashes(V{"a", "b"}, 6).size(), 1u);
  EXPECT_TRUE(TVXContent::rollingHashes(V{}, 6).empty());
}

// Returns content that has already taken in its text, with default weights, ready to enqueue.
TVXContentRef contentWith(int64_t number, const std::string& text) {
  auto content = std::make_shared<TVXContent>(number, Weights{});
  content->updateContentWithText(text);
  return content;
}

TEST_F(TVXContentHashingTest, QueueEvictsOldestDeduplicatesAndIgnoresZeroCapacity) {
  TVXContentQueue queue(10);
  // Eleven contents enter a queue of ten, so number 1 is dropped and 2 becomes the front. The
  // number inside the text keeps the contents distinct.
  for (int64_t n = 1; n <= 11; ++n) queue.enqueueContent(contentWith(n, "words number " + std::to_string(n) + " here"));
  EXPECT_EQ(queue.count(), 10u);
  EXPECT_EQ(queue.sequenceNumbers().front(), 2);

  // Enqueued again under the same number: replaced, not listed twice, nothing evicted.
  queue.enqueueContent(contentWith(11, "words number 11 here again"));
  EXPECT_EQ(queue.count(), 10u);
  EXPECT_EQ(queue.sequenceNumbers().size(), 10u);
  EXPECT_EQ(queue.sequenceNumbers().front(), 2);

  TVXContentQueue same(10);
  auto older = contentWith(1, kLine1);
  auto newer = contentWith(2, kLine1);
  same.enqueueContent(older);
  // Deduplication is a separate call made with the newcomer before it is enqueued. Both contents
  // hold the same line, and the two steps together must leave only number 2.
  same.deduplicate(newer);
  same.enqueueContent(newer);
  EXPECT_EQ(same.sequenceNumbers(), std::vector<int64_t>{2});
  EXPECT_EQ(same.contentWithHighestScore(), newer);

  // Zero and negative capacities both mean a queue that holds nothing, and asking it for the best
  // content must give null.
  for (int64_t size : {0, -3}) {
    TVXContentQueue none(size);
    none.enqueueContent(older);
    EXPECT_EQ(none.count(), 0u);
    EXPECT_EQ(none.contentWithHighestScore(), nullptr);
  }
}

TEST_F(TVXContentHashingTest, WalkOfLabelsIsServedWithPenaltyThenFromStorage) {
  auto window = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
  auto controller = tvx::ViewController::create();
  window->setRootViewController(controller);
  window->makeKeyAndVisible();
  auto root = controller->view();
  root->addSubview(tvx::Label::create(kLine1));
  // The second sentence sits one level deeper, so the two-line fingerprint is reached only if the
  // walk descends into subviews.
  auto nested = tvx::View::create();
  nested->addSubview(tvx::Label::create(kLine2));
  nested->addSubview(tvx::Label::create("short"));
  root->addSubview(nested);

  tvx::setSetting(tvx::settings::ContentURLEnabled, true);
  auto storage = TVXSQLStorage::sharedInstance();
  ASSERT_TRUE(storage);
  // Replaces whatever was stored before, so the match checked below has to come from this walk.
  storage->setSynchronousStringForKey("", TVXStorageKeyContentURLFingerprint);
  auto hashing = std::make_shared<TVXContentHashingController>();
  hashing->walkScreen();
  runUntilIdle();
  // The empty block runs behind work already on the controller's serial queue, so when the call
  // returns the walk's content is in place.
  hashing->syncOnSerialQueue([] {});

  // Score 118: served at 118 and 18; then no positive score, so the stored one is sent.
  for (int i = 0; i < 2; ++i) {
    tvx::Dictionary d;
    hashing->addSignalEntriesToMutableDictionary(d);
    EXPECT_EQ(d["content_info"], tvx::Value(tvx::Dictionary{{"fingerprint", kTwoLineFingerprint}, {"v", 1}}));
  }
  EXPECT_EQ(storage->stringForKey(TVXStorageKeyContentURLFingerprint), kTwoLineFingerprint);
  // A marker that differs from the walk's fingerprint, so reading it back proves the answer came
  // from storage. Each serving costs 100: 118, then 18, then -82, which is no longer positive.
  storage->setSynchronousStringForKey("stored", TVXStorageKeyContentURLFingerprint);
  EXPECT_EQ(hashing->fingerprintWithServedPenaltyDeduction(), "stored");

  // Off: no entry at all.
  tvx::setSetting(tvx::settings::ContentURLEnabled, false);
  // The controller could still answer from storage here, so an empty dictionary shows that the
  // setting is checked when entries are written.
  tvx::Dictionary off;
  hashing->addSignalEntriesToMutableDictionary(off);
  EXPECT_TRUE(off.empty());
}

TEST_F(TVXContentHashingTest, ScreenOfALabelAndAWebViewGivesTheFingerprintOfBothTexts) {
  auto window = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
  auto controller = tvx::ViewController::create();
  window->setRootViewController(controller);
  window->makeKeyAndVisible();
  controller->view()->addSubview(tvx::Label::create(kLine1));
  auto web = tvx::WebView::create(tvx::Rect(0, 400, 390, 300));
  web->loadHTMLString(std::string("<html><body><p>") + kLine2 + "</p></body></html>", "https://page.example/");
  // The page has to be loaded before the walk, or its script would find no sentence to read.
  ASSERT_TRUE(runUntil([&] { return !web->isLoading() && web->estimatedProgress() == 1.0; }));
  controller->view()->addSubview(web);
  tvx::setSetting(tvx::settings::ContentURLEnabled, true);
  tvx::setSetting(tvx::settings::WKWebViewContentHashingEnabled, true);

  // The web text answers after the walk finished: the content is enqueued again with it. Two
  // runs give the same fingerprint, that of both texts.
  for (int run = 0; run < 2; ++run) {
    TVXSQLStorage::sharedInstance()->setSynchronousStringForKey("", TVXStorageKeyContentURLFingerprint);
    // A new controller for each run keeps the second from reusing content gathered by the first.
    auto hashing = std::make_shared<TVXContentHashingController>();
    hashing->walkScreen();
    ASSERT_TRUE(runUntilIdle());
    // Answers arrive in order: once this one is in, the walk's has been handled.
    bool answered = false;
    web->evaluateJavaScript("1", [&](const tvx::Value&, const tvx::ErrorRef&) { answered = true; });
    ASSERT_TRUE(runUntil([&] { return answered; }));
    ASSERT_TRUE(runUntilIdle());
    hashing->syncOnSerialQueue([] {});
    EXPECT_EQ(hashing->fingerprintWithServedPenaltyDeduction(), kTwoLineFingerprint) << run;
  }
  web->removeFromSuperview();
  web.reset();
  runUntilIdle();
}

TEST_F(TVXContentHashingTest, StartedHashingWalksAtTheIntervalUntilStopped) {
  auto window = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
  auto controller = tvx::ViewController::create();
  window->setRootViewController(controller);
  window->makeKeyAndVisible();
  controller->view()->addSubview(tvx::Label::create(kLine1));
  tvx::setSetting(tvx::settings::ContentHashingTraversalInterval, 0.02);
  TVXSQLStorage::sharedInstance()->setSynchronousStringForKey("", TVXStorageKeyContentURLFingerprint);

  auto hashing = std::make_shared<TVXContentHashingController>();
  hashing->startContentHashing();
  EXPECT_TRUE(hashing->running());
  // Each poll is itself a request for the fingerprint, and the first non-empty answer ends the
  // wait. Walking was started directly, without going through a settings update.
  EXPECT_TRUE(runUntil([&] { return !hashing->fingerprintWithServedPenaltyDeduction().empty(); }));
  hashing->stopContentHashing();
  EXPECT_FALSE(hashing->running());
}

TEST_F(TVXContentHashingTest, ControllerFollowsSettingsUpdates) {
  auto shared = std::make_shared<TVXContentHashingController>();
  shared->observeSettingsUpdates();
  auto sender = std::make_shared<tvx::Object>();
  // Changing a setting does not reach the controller by itself; the notification makes it look
  // again, so each change below is set first and posted after.
  auto post = [&] {
    TVXNotificationCenter::sharedInstance()->postNotificationName(TVXNotificationDidUpdateSettings, sender);
    runUntilIdle();
  };
  tvx::setSetting(tvx::settings::ContentURLEnabled, true);
  post();
  EXPECT_TRUE(runUntil([&] { return shared->running(); }));
  tvx::setSetting(tvx::settings::ContentURLEnabled, false);
  post();
  EXPECT_TRUE(runUntil([&] { return !shared->running(); }));
}

TEST_F(TVXContentHashingTest, PublisherStartStartsTheSharedControllerWhenEnabled) {
  tvx::setSetting(tvx::settings::ContentURLEnabled, true);
  // Goes through the shared application, so the check has to look at the shared controller and not
  // at one made by the test.
  TVXApplication::sharedInstance()->runPublisherInitiatedEarlyActivities();
  EXPECT_TRUE(runUntil([] { return TVXContentHashingController::sharedInstance()->running(); }));
  runUntilIdle();
}

}  // namespace
