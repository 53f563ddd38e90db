/*
 * Tests what a request keeps, copies and shares, and how TVXExtras turns its parameters into a
 * form fit for JSON. The first test sets the fields of a TVPRequest, copies it and compares the
 * two, then changes the copy to show that the maps are separate. The others cover extras stored by
 * class name and the JSON form of error objects.
 */
#include "TavrixMobileAds/TVXRequest.h"

#include <gtest/gtest.h>

#include "TavrixMobileAds/TVPRequest.h"
#include "TavrixMobileAds/TVXExtras.h"
#include "platform/foundation/Error.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/WindowScene.h"
#include "testing/PlatformTest.h"

namespace {

// A second extras type, so that a test can ask for or add extras under a class name other than
// that of TVXExtras.
class OtherNetworkExtras : public TVXAdNetworkExtras {};

using TVXRequestTest = tvx::testing::PlatformTest;

// A field added to TVXRequest::copy() should get a setter call and an expectation here, since
// nothing else in this test would notice that it was left out.
TEST_F(TVXRequestTest, CopyKeepsEveryFieldAndSharesExtrasButNotTheMap) {
  auto scene = tvx::Application::sharedApplication()->connectSceneForTesting();
  auto request = TVPRequest::request();
  std::vector<std::string> keywords{"k1", "k2"};
  request->setKeywords(keywords);
  keywords.push_back("changed later");  // the request kept its own copy
  request->setContentURL("https://content.example/a");
  request->setNeighboringContentURLStrings(std::vector<std::string>{"https://n.example"});
  request->setRequestAgent("agent");
  request->setCustomTargeting(tvx::Dictionary{{"k", "v"}});
  request->setPublisherProvidedID("ppid");
  request->setCategoryExclusions(std::vector<std::string>{"c"});
  request->setAdTypes(std::vector<std::string>{"banner"});
  request->setAdString("ad-string");
  request->setAdOptions({std::make_shared<TVXAdLoaderOptions>()});
  request->setRequestOrigin("arr");
  request->setScene(scene);
  auto extras = std::make_shared<TVXExtras>();
  request->registerAdNetworkExtras(extras);

  auto copy = request->copy();
  ASSERT_TRUE(std::dynamic_pointer_cast<TVPRequest>(copy));  // of the same class
  EXPECT_EQ(copy->keywords(), (std::vector<std::string>{"k1", "k2"}));
  EXPECT_EQ(copy->contentURL(), "https://content.example/a");
  EXPECT_EQ(copy->neighboringContentURLStrings(), std::vector<std::string>{"https://n.example"});
  EXPECT_EQ(copy->requestAgent(), "agent");
  EXPECT_EQ(tvx::Value(*copy->customTargeting()), tvx::Value::dictionary({{"k", "v"}}));
  EXPECT_EQ(copy->publisherProvidedID(), "ppid");
  EXPECT_EQ(copy->categoryExclusions(), std::vector<std::string>{"c"});
  EXPECT_EQ(copy->adTypes(), std::vector<std::string>{"banner"});
  EXPECT_EQ(copy->adString(), "ad-string");
  // The list holds shared pointers, so equality means that both requests refer to the same options
  // object and not merely to equal ones.
  EXPECT_EQ(copy->adOptions(), request->adOptions());
  EXPECT_EQ(copy->requestOrigin(), "arr");
  EXPECT_EQ(copy->scene(), scene);
  EXPECT_EQ(copy->adNetworkExtrasFor<TVXExtras>(), extras);  // the same object

  copy->registerAdNetworkExtras(std::make_shared<OtherNetworkExtras>());
  EXPECT_TRUE(copy->adNetworkExtrasFor<OtherNetworkExtras>());
  EXPECT_FALSE(request->adNetworkExtrasFor<OtherNetworkExtras>());
  // The original still has only the TVXExtras entry: the class registered on the copy went into
  // the copy's own map.
  EXPECT_EQ(request->networkExtrasMap().size(), 1u);

  tvx::Application::sharedApplication()->disconnectSceneForTesting(scene);
  // The test's own reference has to go as well before the scene can end. The copy is still alive
  // at this point, so the check below also depends on the copy holding the scene weakly.
  scene.reset();
  drainMainQueue();
  EXPECT_EQ(request->scene(), nullptr);  // held weakly
}

TEST_F(TVXRequestTest, ExtrasAreKeptByClassName) {
  auto request = TVXRequest::request();
  EXPECT_FALSE(std::dynamic_pointer_cast<TVPRequest>(request));
  auto first = std::make_shared<TVXExtras>();
  auto second = std::make_shared<TVXExtras>();
  request->registerAdNetworkExtras(first);
  request->registerAdNetworkExtras(second);
  // Null extras are logged on the console and change nothing, so the size below is still 1: the
  // second object took the place of the first under the same class name.
  request->registerAdNetworkExtras(nullptr);
  EXPECT_NE(consoleOutput().find("<Tavrix> Extras cannot be nil."), std::string::npos);
  EXPECT_EQ(request->networkExtrasMap().size(), 1u);
  EXPECT_EQ(request->adNetworkExtrasFor("TVXExtras"), second);
  EXPECT_EQ(second->className(), "TVXExtras");
  EXPECT_EQ(request->adNetworkExtrasFor<OtherNetworkExtras>(), nullptr);
  request->removeAdNetworkExtrasFor<TVXExtras>();
  // Removing a name that was never registered is allowed and has no effect.
  request->removeAdNetworkExtrasFor("absent");
  EXPECT_TRUE(request->networkExtrasMap().empty());
}

TEST_F(TVXRequestTest, ExtrasKeepTheirParametersAndAJSONSafeCopy) {
  auto error = std::make_shared<tvx::Error>("domain", 7);
  TVXExtras extras;
  // Without parameters the JSON form is absent, not an empty dictionary.
  EXPECT_EQ(extras.JSONSafeAdditionalParameters(), std::nullopt);
  // The error object appears both directly and inside an array, so that the conversion is checked
  // at depth as well as at the top level.
  extras.setAdditionalParameters(tvx::Dictionary{{"n", 1}, {"e", error}, {"nested", tvx::Value::array({error})}});
  EXPECT_EQ(extras.additionalParameters()->at("e"), tvx::Value(error));  // the object itself
  const tvx::Dictionary& safe = *extras.JSONSafeAdditionalParameters();
  EXPECT_EQ(safe.at("n"), tvx::Value(1));
  // In the JSON form the error has become a dictionary with its code and domain, while
  // additionalParameters() still returns the object.
  EXPECT_EQ(safe.at("e")["code"], tvx::Value(7));
  EXPECT_EQ(safe.at("e")["domain"], tvx::Value("domain"));
  // The typed zero selects the array index. A bare 0 is also a null pointer constant and could be
  // taken for a string key.
  EXPECT_TRUE(safe.at("nested")[size_t{0}].isDictionary());
  EXPECT_TRUE(tvx::isValidJSONObject(tvx::Value(safe)));

  auto copy = extras.copy();
  EXPECT_EQ(tvx::Value(*copy->JSONSafeAdditionalParameters()), tvx::Value(safe));
  // Clearing the original shows that the copy has parameters of its own, which the last line finds
  // still set.
  extras.setAdditionalParameters(std::nullopt);
  EXPECT_EQ(extras.JSONSafeAdditionalParameters(), std::nullopt);
  EXPECT_TRUE(copy->additionalParameters());
}

}  // namespace
