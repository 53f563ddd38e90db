// The fixture of the ad-source and renderer tests: the server request fixture with the fake
// renderers registered, fake-rendered ad configurations, and a load through an ad source whose
// outcome the test reads on the main thread. Test thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/TVXAdSource.h"
#include "core/TVXServerRequestTest.h"
#include "testing/FakeRenderers.h"

namespace tvx::testing {

class AdSourceTestBase : public ServerRequestTest {
 protected:
  void SetUp() override {
    ServerRequestTest::SetUp();
    fakes_.emplace();
  }
  void TearDown() override {
    fakes_.reset();
    ServerRequestTest::TearDown();
  }

  // A fake-rendered ad configuration named `id` (its allocation and ad source name), plus `extra`.
  static std::string fakeConfigurationJSON(const std::string& id, const std::string& extra = "") {
    return R"({"renderers":["FakeRenderer"],"render_timeout_ms":10000,"allocation_id":")" + id + R"(","ad_source_name":")" + id +
           "\"" + (extra.empty() ? "" : "," + extra) + "}";
  }

  static std::shared_ptr<TVXTargeting> bannerTargeting(const std::string& adUnitID = "/123/unit") {
    auto request = TVXRequest::request();
    request->setAdTypes(std::vector<std::string>{"banner"});
    return TVXTargeting::createWithRequest(request, adUnitID);
  }

  struct Outcome {
    bool done = false;
    int calls = 0;
    std::vector<TVXAdContentRef> ads;
    std::vector<tvx::ErrorRef> errors;
    TVXResponseInfoRef responseInfo;
  };

  // Starts a load of banner ads for "/123/unit" unless other targeting is given.
  std::shared_ptr<Outcome> load(const TVXAdSourceRef& source, std::shared_ptr<TVXTargeting> targeting = nullptr) {
    if (!targeting) targeting = bannerTargeting();
    auto outcome = std::make_shared<Outcome>();
    source->loadAdsWithTargeting(targeting, onMain([outcome](const std::vector<TVXAdContentRef>& ads,
                                                             const std::vector<tvx::ErrorRef>& errors,
                                                             const TVXResponseInfoRef& info) {
                                   outcome->done = true;
                                   ++outcome->calls;
                                   outcome->ads = ads;
                                   outcome->errors = errors;
                                   outcome->responseInfo = info;
                                 }));
    return outcome;
  }
  // A load that has ended, its completion called once.
  std::shared_ptr<Outcome> loadAndWait(const TVXAdSourceRef& source, std::shared_ptr<TVXTargeting> targeting = nullptr) {
    auto outcome = load(source, std::move(targeting));
    EXPECT_TRUE(runUntil([outcome] { return outcome->done; }, 20));
    runUntilIdle();
    EXPECT_EQ(outcome->calls, 1);
    return outcome;
  }

  // The ad source names of the response's networks, in order.
  static std::vector<std::string> networkNames(const TVXResponseInfoRef& info) {
    std::vector<std::string> names;
    for (const auto& network : info->adNetworkInfoArray()) names.push_back(network->adSourceName().value_or("?"));
    return names;
  }

  std::optional<FakeRendererClass> fakes_;
};

}  // namespace tvx::testing
