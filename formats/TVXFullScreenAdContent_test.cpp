/*
 * Checks the values a full-screen ad carries, such as rewards, paid-event values and verification
 * options, and the lifetime of its presenting controller. The parsing tests walk tables in which
 * nullopt means that the factory must return null. The lifetime test uses a fake controller that
 * counts its destructions by thread, and the consent form test works by changing the identifier on
 * the shared application object.
 */
#include "formats/TVXFullScreenAdContent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TavrixMobileAds/TVXAdValue.h"
#include "core/TVXApplication.h"
#include "platform/foundation/Dispatch.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::DecimalNumber;
using tvx::Value;

class TVXFullScreenAdContentTest : public tvx::testing::PlatformTest {};

Value dict(std::initializer_list<std::pair<const std::string, Value>> entries) { return Value(tvx::Dictionary(entries)); }

TEST_F(TVXFullScreenAdContentTest, RewardsComeOnlyFromAStringTypeAndANumericAmount) {
  // The amount must already be a number: 10 is accepted, while the text "10" is refused rather
  // than converted. The 0.1 case also requires the decimal to print as "0.1", without the digits
  // of its binary approximation.
  struct Case {
    const char* name;
    Value dictionary;
    std::optional<std::string> amount;  // nullopt: no reward
  } cases[] = {
      {"number", dict({{"rb_type", "coins"}, {"rb_amount", 10}}), "10"},
      {"fraction", dict({{"rb_type", "coins"}, {"rb_amount", 0.1}}), "0.1"},
      {"amount as text", dict({{"rb_type", "coins"}, {"rb_amount", "10"}}), std::nullopt},
      {"no type", dict({{"rb_amount", 10}}), std::nullopt},
      {"type not text", dict({{"rb_type", 3}, {"rb_amount", 10}}), std::nullopt},
      {"nil", Value(), std::nullopt},
  };
  for (const auto& c : cases) {
    auto reward = TVXAdReward::createWithRewardDictionary(c.dictionary);
    // Once this holds, a non-null reward implies that the case has an amount, so *c.amount can be
    // read below.
    ASSERT_EQ(reward != nullptr, c.amount.has_value()) << c.name;
    if (reward) {
      EXPECT_EQ(reward->type(), "coins");
      EXPECT_EQ(reward->amount().stringValue(), *c.amount) << c.name;
    }
  }
  // Absent arguments give the same empty type and amount 1 that the reward user info falls back
  // to.
  TVXAdReward defaults(std::nullopt, std::nullopt);
  EXPECT_EQ(defaults.type(), "");
  EXPECT_EQ(defaults.amount(), DecimalNumber::one());
}

TEST_F(TVXFullScreenAdContentTest, RewardGrantedUserInfoAlwaysCarriesAReward) {
  Value configuration = dict({{"rewards", Value(tvx::Array{dict({{"rb_type", "gems"}, {"rb_amount", 5}})})}});
  tvx::Dictionary info = TVXRewardGrantedUserInfo(configuration, "user-1", "custom");
  auto reward = Value(info)["reward"].objectAs<TVXAdReward>();
  ASSERT_NE(reward, nullptr);
  EXPECT_EQ(reward->type(), "gems");
  EXPECT_EQ(reward->amount(), DecimalNumber(5));
  EXPECT_EQ(Value(info)["userID"].stringValue(), "user-1");
  EXPECT_EQ(Value(info)["custom_reward_string"].stringValue(), "custom");

  // Empty strings and a reward of the wrong shape: "reward" alone, the empty type and 1.
  Value wrong = dict({{"rewards", Value(tvx::Array{dict({{"rb_type", "gems"}, {"rb_amount", "5"}})})}});
  for (const Value& c : {wrong, Value(), dict({{"rewards", "none"}})}) {
    tvx::Dictionary fallback = TVXRewardGrantedUserInfo(c, std::string(), std::nullopt);
    // A size of 1 shows that an empty user identifier and an absent custom string both leave their
    // keys out, instead of storing empty values.
    EXPECT_EQ(fallback.size(), 1u);
    auto r = Value(fallback)["reward"].objectAs<TVXAdReward>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->type(), "");
    EXPECT_EQ(r->amount(), DecimalNumber::one());
  }
}

TEST_F(TVXFullScreenAdContentTest, AdValuesFromPaidEventDictionaries) {
  // Amounts arrive in millionths of the currency unit: 1500000 becomes 1.5 and 1 becomes 0.000001.
  // An unknown or absent precision still gives a value, with precision 0 and one error event,
  // whereas "INVALID" gives 0 without an event. A value of the wrong type or an absent currency
  // gives no ad value at all, and one event.
  struct Case {
    const char* name;
    Value dictionary;
    std::optional<std::string> value;  // nullopt: no ad value
    int64_t precision;
    size_t errorEvents;
  } cases[] = {
      {"precise", dict({{"value", 1500000}, {"currency", "USD"}, {"precision", "PRECISE"}}), "1.5", 3, 0},
      {"estimated", dict({{"value", 1}, {"currency", "EUR"}, {"precision", "ESTIMATED"}}), "0.000001", 1, 0},
      {"publisher", dict({{"value", 2500000.0}, {"currency", "USD"}, {"precision", "PUBLISHER_PROVIDED"}}), "2.5", 2, 0},
      {"invalid", dict({{"value", 1500000}, {"currency", "USD"}, {"precision", "INVALID"}}), "1.5", 0, 0},
      {"unknown precision", dict({{"value", 1500000}, {"currency", "USD"}, {"precision", "EXACT"}}), "1.5", 0, 1},
      {"no precision", dict({{"value", 1500000}, {"currency", "USD"}}), "1.5", 0, 1},
      {"value as text", dict({{"value", "1500000"}, {"currency", "USD"}}), std::nullopt, 0, 1},
      {"no currency", dict({{"value", 1500000}}), std::nullopt, 0, 1},
  };
  for (const auto& c : cases) {
    // A new recorder for each case keeps the events of earlier cases out of its count.
    tvx::testing::EventRecorder events;
    auto value = TVXAdValue::createWithDictionary(c.dictionary);
    events.settle();
    EXPECT_EQ(events.errorMessages().size(), c.errorEvents) << c.name;
    ASSERT_EQ(value != nullptr, c.value.has_value()) << c.name;
    if (!value) continue;
    EXPECT_EQ(value->value().stringValue(), *c.value) << c.name;
    EXPECT_EQ(value->precision(), c.precision) << c.name;
  }
}

TEST_F(TVXFullScreenAdContentTest, AdValueEqualityHashAndCopy) {
  // 15 × 10^-1 and 150 × 10^-2 are both 1.5, written with different exponents. The equal hashes
  // below therefore need a hash that follows the numeric value and leaves the precision out, while
  // isEqual does compare the precision. Unequal objects may share a hash; equal ones must.
  auto precise = std::make_shared<TVXAdValue>(DecimalNumber(15, -1), "USD", TVXAdValuePrecisionPrecise);
  auto estimated = std::make_shared<TVXAdValue>(DecimalNumber(150, -2), "USD", TVXAdValuePrecisionEstimated);
  EXPECT_FALSE(precise->isEqual(estimated));
  EXPECT_EQ(precise->hash(), estimated->hash());
  auto copy = precise->copy();
  EXPECT_NE(copy, precise);
  EXPECT_TRUE(precise->isEqual(copy));
  EXPECT_FALSE(precise->isEqual(std::make_shared<TVXAdValue>(DecimalNumber(15, -1), "EUR", TVXAdValuePrecisionPrecise)));
  // An object of another class has to compare unequal, not be read as an ad value.
  EXPECT_FALSE(precise->isEqual(std::make_shared<tvx::Object>()));
  EXPECT_NE(precise->description().find("; 1.5 USD>"), std::string::npos) << precise->description();
}

// Counts its ends and where they happen.
struct Controller : tvx::Object, TVXAdPresenting {
  Controller(std::atomic<int>* onMain, std::atomic<int>* elsewhere) : onMain(onMain), elsewhere(elsewhere) {}
  // The counters belong to the test and must outlive the controller. They are atomic because this
  // destructor may run on a worker thread.
  ~Controller() override { (tvx::isMainThread() ? *onMain : *elsewhere)++; }
  bool canPresentFromViewController(const tvx::ViewControllerRef&, tvx::ErrorRef*) override { return true; }
  void present() override {}
  std::atomic<int>* onMain;
  std::atomic<int>* elsewhere;
};

TEST_F(TVXFullScreenAdContentTest, ControllerLifetime) {
  std::atomic<int> onMain{0}, elsewhere{0};
  // The content gets the only strong reference to the controller, so a count changes exactly when
  // the content lets go of its last one.
  auto content = std::make_shared<TVXFullScreenAdContent>(TVXEventContext::create(), TVXAdFormatRewarded,
                                                          std::make_shared<Controller>(&onMain, &elsewhere));
  EXPECT_EQ(content->adFormat(), TVXAdFormatRewarded);
  EXPECT_FALSE(content->isConsentForm());
  EXPECT_FALSE(content->isOutdatedConsentForm());

  // A delayed page close keeps the controller through nilOutAdController.
  content->startDelayPageClose();
  content->nilOutAdController();
  EXPECT_EQ(content->adController(), nullptr);
  // The main slot is empty now, but the copy made by startDelayPageClose still holds the
  // controller, so neither count has moved.
  EXPECT_EQ(onMain + elsewhere, 0);
  content->endDelayPageClose();
  // endDelayPageClose releases the copy on the calling thread, here the main one, so the count is
  // right without running the queue.
  EXPECT_EQ(onMain, 1);

  // Released on a worker while it holds its controller: the controller ends on the main thread.
  content = std::make_shared<TVXFullScreenAdContent>(TVXEventContext::create(), TVXAdFormatInterstitial,
                                                     std::make_shared<Controller>(&onMain, &elsewhere));
  // The move makes the worker the last owner, and join returns after the content is destroyed. The
  // controller's release is then queued for the main thread, so the next line has to run that
  // queue until the count goes from 1 to 2.
  std::thread([content = std::move(content)]() mutable { content.reset(); }).join();
  ASSERT_TRUE(runUntil([&] { return onMain == 2; }));
  EXPECT_EQ(elsewhere, 0);
}

TEST_F(TVXFullScreenAdContentTest, ConsentFormsAndOptions) {
  auto app = TVXApplication::sharedInstance();
  app->setConsentFormActionIdentifier(4);
  // The form's own identifier is fixed at 4; it becomes outdated below only because the
  // application moves on to 5. No controller is needed for these checks.
  TVXFullScreenAdContent form(4, TVXEventContext::create(), nullptr);
  EXPECT_TRUE(form.isConsentForm());
  EXPECT_EQ(form.adFormat(), TVXAdFormatInterstitial);
  EXPECT_FALSE(form.isOutdatedConsentForm());
  app->setConsentFormActionIdentifier(5);
  EXPECT_TRUE(form.isOutdatedConsentForm());
  // The application object is shared, so the identifier is not left at 5 for whatever runs next.
  app->setConsentFormActionIdentifier(0);

  // The options are copied on set.
  auto options = std::make_shared<TVXServerSideVerificationOptions>();
  options->setUserIdentifier("user");
  form.setServerSideVerificationOptions(options);
  options->setUserIdentifier("changed");
  // The stored options must be another object, so the later change to "changed" does not reach
  // them. A field that was not set stays nullopt through the copy.
  ASSERT_NE(form.serverSideVerificationOptions(), options);
  EXPECT_EQ(form.serverSideVerificationOptions()->userIdentifier(), "user");
  EXPECT_EQ(form.serverSideVerificationOptions()->customRewardString(), std::nullopt);
}

}  // namespace
