/*
 * Tests the renderer table, the exit status that TVXAdRenderResult derives, and the bounds
 * handling of TVXNullableRenderResultArray. The table is shared by the whole process, so a test
 * that needs a fixed key without a class keeps the current class, unregisters the key and
 * registers the class again at the end. Error events arrive through an EventRecorder, and the
 * tests call settle() before they read its messages.
 */
#include "core/TVXRendererTable.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/TVXAdRenderResult.h"
#include "foundation/TVXErrors.h"
#include "testing/EventRecorder.h"
#include "testing/FakeRenderers.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Value;
using tvx::testing::EventRecorder;
using tvx::testing::FakeRendererClass;

class RendererTableTest : public tvx::testing::PlatformTest {};

// The key is spelled out instead of taken from TVXAdConfigKeyRenderers, so a change to the
// constant's value makes the lookups here fail.
Value withRenderers(Value renderers) { return Value::dictionary({{"renderers", std::move(renderers)}}); }

TEST_F(RendererTableTest, TheConfigurationsOrderDecides) {
  FakeRendererClass banner("FirstPartyRendererBanner", "TVXInlineBannerAdRenderer");
  FakeRendererClass rtb("RtbRendererBanner", "TVXRTBMediationBannerAdRenderer");
  EventRecorder events;
  // The unknown key and the number 7 are passed over. Both banner keys have a class, and
  // RtbRendererBanner wins because it stands earlier in the array, although the other one was
  // registered first.
  auto found = TVXRendererClassFromAdConfiguration(
      withRenderers(Value::array({"NoSuchRenderer", 7, "RtbRendererBanner", "FirstPartyRendererBanner"})));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->className(), "TVXRTBMediationBannerAdRenderer");
  EXPECT_TRUE(found->createRenderer());
  // A fixed key whose class has not registered is skipped like an unknown one.
  auto native = TVXRendererClassForKey("ThirdPartyRendererNative");
  // The class read just above is put back at the end of the test; without that, later tests in the
  // same process would find the key empty.
  TVXUnregisterRendererKey("ThirdPartyRendererNative");
  found = TVXRendererClassFromAdConfiguration(withRenderers(Value::array({"ThirdPartyRendererNative", "FirstPartyRendererBanner"})));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->className(), "TVXInlineBannerAdRenderer");
  events.settle();
  // A skipped key is silent: the event is posted only when the whole array has been tried without
  // a hit, and both lookups found a class.
  EXPECT_TRUE(events.errorMessages().empty());
  // A null here means that the key had no class before the test, so there is nothing to restore.
  if (native) TVXRegisterRendererClassForKey("ThirdPartyRendererNative", native);
}

TEST_F(RendererTableTest, NoMatchPostsOneEventQuotingTheKeys) {
  FakeRendererClass banner("FirstPartyRendererBanner", "TVXInlineBannerAdRenderer");
  // A fixed key whose class is not registered (every fixed key has one in the library).
  auto appOpen = TVXRendererClassForKey("ThirdPartyRendererAppOpen");
  TVXUnregisterRendererKey("ThirdPartyRendererAppOpen");
  struct Case {
    Value configuration;
    const char* message;
  };
  // The first two cases, a missing entry and a string in place of the array, both read as null.
  // The empty array keeps its own form, and the last case shows that the event lists the unknown
  // key and the fixed key without a class alike, in their order.
  const Case cases[] = {
      {Value::dictionary({}), "No renderer available for keys: (null)"},
      {withRenderers("FirstPartyRendererBanner"), "No renderer available for keys: (null)"},
      {withRenderers(Value::array()), "No renderer available for keys: ()"},
      {withRenderers(Value::array({"Unknown", "ThirdPartyRendererAppOpen"})),
       "No renderer available for keys: (Unknown, ThirdPartyRendererAppOpen)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // A new recorder for each case lets the comparison below demand exactly one message, with none
    // carried over from the case before.
    EventRecorder events;
    EXPECT_FALSE(TVXRendererClassFromAdConfiguration(c.configuration));
    events.settle();
    EXPECT_EQ(events.errorMessages(), std::vector<std::string>{c.message});
  }
  if (appOpen) TVXRegisterRendererClassForKey("ThirdPartyRendererAppOpen", appOpen);
}

TEST_F(RendererTableTest, FixedKeysTakeOnlyTheirOwnClass) {
  auto table = TVXRendererTableEntries();
  EXPECT_EQ(table.size(), 22u);
  size_t rewarded = 0;
  // Each comparison adds 0 or 1. The std::string makes it compare the text; two const char
  // pointers would compare addresses.
  for (const auto& entry : table) rewarded += std::string(entry.className) == "TVXMediationRewardedAdRenderer";
  EXPECT_EQ(rewarded, 2u);

  // A concrete type that of<>() can be given. Its render method does nothing and does not call the
  // completion handler, so it serves for registration and not for rendering.
  struct Renderer : TVXAdRendering {
    void renderWithServerTransaction(const TVXServerTransactionRef&, const Value&, TVXAdRenderingCompletionHandler) override {}
  };
  EventRecorder events;
  auto wrong = TVXAdRendererClass::of<Renderer>("TVXSomeOtherRenderer");
  EXPECT_FALSE(TVXRegisterRendererClassForKey("RecursiveRenderer", wrong));
  // This needs the library's own class to be registered for RecursiveRenderer already, and shows
  // that the refused call left it in place.
  EXPECT_EQ(TVXRendererClassForKey("RecursiveRenderer")->className(), "TVXRecursiveAdRenderer");
  EXPECT_FALSE(TVXRegisterRendererClass(wrong));
  events.settle();
  // One event comes from each refusal: the first because the fixed key names another class, the
  // second because no fixed key names TVXSomeOtherRenderer.
  EXPECT_EQ(events.errorMessages().size(), 2u);

  // Registered by its class name, a class takes every key that names it.
  FakeRendererClass keepRewardedAd("ThirdPartyRendererRewardedAd", "TVXMediationRewardedAdRenderer");
  FakeRendererClass keepRewarded("ThirdPartyRendererRewarded", "TVXMediationRewardedAdRenderer");
  auto rewardedClass = TVXAdRendererClass::of<Renderer>("TVXMediationRewardedAdRenderer");
  EXPECT_TRUE(TVXRegisterRendererClass(rewardedClass));
  // Comparing the references and not the class names matters here, since the fakes registered
  // above carry the same name as the class that replaces them.
  EXPECT_EQ(TVXRendererClassForKey("ThirdPartyRendererRewardedAd"), rewardedClass);
  EXPECT_EQ(TVXRendererClassForKey("ThirdPartyRendererRewarded"), rewardedClass);
  // Any class under a key of its own.
  EXPECT_TRUE(TVXRegisterRendererClassForKey("TestOnlyKey", wrong));
  EXPECT_EQ(TVXRendererClassForKey("TestOnlyKey"), wrong);
  // Removing the key keeps the process-wide map free of it for later tests, and lets the next line
  // check that a removed key yields null.
  TVXUnregisterRendererKey("TestOnlyKey");
  EXPECT_FALSE(TVXRendererClassForKey("TestOnlyKey"));
}

TEST_F(RendererTableTest, ExitStatusFollowsAdsThenTheFirstError) {
  auto ad = std::make_shared<TVXAdContent>(TVXEventContext::create());
  auto timeout = TVXErrorWithInternalCodeAndDescription(17);
  auto noAdapter = TVXErrorWithRequestCodeAndDescription(8);
  auto failed = TVXErrorWithRequestCodeAndDescription(1);
  struct Case {
    const char* name;
    std::vector<TVXAdContentRef> ads;
    std::vector<tvx::ErrorRef> errors;
    TVXAdRenderExitStatus status;
  };
  // Any ad gives Loaded, and neither ads nor errors gives NoAds. Otherwise the first error decides
  // by its domain together with its code: 17 is a time-out only as an internal code, while 8 means
  // no adapter as an internal or a request code but plain failure in a foreign domain. The last
  // case puts the time-out second, where it has no effect.
  const Case cases[] = {
      {"ads win over errors", {ad}, {failed}, TVXAdRenderExitStatusLoaded},
      {"nothing", {}, {}, TVXAdRenderExitStatusNoAds},
      {"time-out first", {}, {timeout, failed}, TVXAdRenderExitStatusTimedOut},
      {"public code 17 is no time-out", {}, {TVXErrorWithRequestCodeAndDescription(17)}, TVXAdRenderExitStatusFailed},
      {"public code 8", {}, {noAdapter}, TVXAdRenderExitStatusNoAdapter},
      {"internal code 8", {}, {TVXErrorWithInternalCodeAndDescription(8)}, TVXAdRenderExitStatusNoAdapter},
      {"foreign code 8", {}, {tvx::Error::make("other", 8)}, TVXAdRenderExitStatusFailed},
      {"only the first error counts", {}, {failed, timeout}, TVXAdRenderExitStatusFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVXAdRenderResult result;
    result.setAds(c.ads);
    result.setErrors(c.errors);
    EXPECT_EQ(result.exitStatus(), c.status);
  }
}

TEST_F(RendererTableTest, SlotsOutsideTheArrayAreReportedAndLeftAlone) {
  EventRecorder events;
  TVXNullableRenderResultArray none(0);
  EXPECT_EQ(none.count(), 0u);
  // With a count of 0 even index 0 lies outside, so this read posts the first of the two messages
  // expected at the end.
  EXPECT_FALSE(none.renderResultAtIndex(0));

  TVXNullableRenderResultArray slots(2);
  auto result = std::make_shared<TVXAdRenderResult>();
  // Index 1 is inside the array but still empty, which gives null without an event.
  EXPECT_FALSE(slots.renderResultAtIndex(1));
  slots.setRenderResultAtIndex(result, 1);
  EXPECT_EQ(slots.renderResultAtIndex(1), result);
  EXPECT_FALSE(slots.renderResultAtIndex(0));
  // Two slots have the indexes 0 and 1, so 2 is the first one outside. The write is reported and
  // the array does not grow.
  slots.setRenderResultAtIndex(result, 2);
  EXPECT_EQ(slots.count(), 2u);
  events.settle();
  auto messages = events.errorMessages();  // posted on a concurrent queue: in no fixed order
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(messages, (std::vector<std::string>{"Attempted to insert a TVXAdRenderResult beyond the bounds of the array.",
                                                "Attempted to read a TVXAdRenderResult beyond the bounds of the array."}));
}

}  // namespace
