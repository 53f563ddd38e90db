/*
 * Checks the fake renderers through the same table lookup a load would use. The fixture creates a
 * renderer from the table, starts a render and turns each report into one line of text, so results
 * and their order compare as a list of strings. Mock time is moved by the tests, and reports()
 * drains the queues before it reads, so a missing line means the render has not reported yet.
 */
#include "testing/FakeRenderers.h"

#include <gtest/gtest.h>

#include "core/TVXAdRenderResult.h"
#include "core/TVXRendererTable.h"
#include "foundation/TVXErrors.h"
#include "testing/PlatformTest.h"

namespace tvx::testing {
namespace {

// A FakeRendererClass has to be alive before render() is called, since the lookup by key finds the
// renderer it registered.
class FakeRenderersTest : public PlatformTest {
 protected:
  // Renders the configuration with a new renderer of the table's "FakeRenderer" class; each report
  // appends the configuration's "id" and result to `reports_`.
  TVXAdRenderingRef render(Value configuration) {
    auto renderer = TVXRendererClassFromAdConfiguration(Value::dictionary({{"renderers", Value::array({"FakeRenderer"})}}))
                        ->createRenderer();
    std::string id = configuration["id"].stringValue();
    renderer->renderWithServerTransaction(nullptr, configuration,
                                          TVXAdRenderingCompletionHandler([this, id](const std::vector<TVXAdContentRef>& ads,
                                                                                     const std::vector<tvx::ErrorRef>& errors,
                                                                                     const TVXAdRenderingMetadataRef& metadata) {
                                            TVXAdRenderResult result;
                                            result.setAds(ads);
                                            result.setErrors(errors);
                                            // Reports arrive on the global queue, so the list is
                                            // shared between threads.
                                            std::lock_guard lock(mutex_);
                                            // The line is id, exit status and network class name:
                                            // "b:3:FakeAdapter" is configuration b, status 3.
                                            reports_.push_back(id + ":" + std::to_string(result.exitStatus()) + ":" +
                                                               metadata->adNetworkClassName().value_or(""));
                                          }));
    return renderer;
  }
  std::vector<std::string> reports() {
    runUntilIdle();
    std::lock_guard lock(mutex_);
    return reports_;
  }

  std::mutex mutex_;
  std::vector<std::string> reports_;
};

TEST_F(FakeRenderersTest, ConfigurationsDecideResultAndOrderOnMockTime) {
  useMockTime();
  FakeRendererClass fakes;
  render(Value::dictionary({{"id", "a"}, {"fake_delay", 3}}));
  render(Value::dictionary({{"id", "b"}, {"fake_delay", 1}, {"fake_result", "error"}, {"fake_error_code", 8}}));
  render(Value::dictionary({{"id", "c"}, {"fake_delay", 2}, {"fake_result", "empty"}, {"fake_network_class_name", "Net"}}));
  auto waiting = render(Value::dictionary({{"id", "d"}, {"fake_result", "wait"}}));
  EXPECT_TRUE(reports().empty());
  // All four overlap, as no time has passed and the waiting one has no end of its own.
  EXPECT_EQ(fakes.maxConcurrentRenders(), 4u);

  advance(1);
  // Delays of 3, 1 and 2 seconds make the finishing order b, c, a, unlike the starting order.
  EXPECT_EQ(reports(), std::vector<std::string>{"b:3:FakeAdapter"});
  // One step at a time: renders due in the same step report on the global queue in any order.
  advance(1);
  EXPECT_EQ(reports(), (std::vector<std::string>{"b:3:FakeAdapter", "c:6:Net"}));
  advance(1);
  EXPECT_EQ(reports(), (std::vector<std::string>{"b:3:FakeAdapter", "c:6:Net", "a:0:FakeAdapter"}));
  auto renders = fakes.renders();
  ASSERT_EQ(renders.size(), 4u);
  // renders() keeps the starting order, so index 0 is "a" and index 3 is "d".
  EXPECT_EQ(renders[0]->endedAt().value_or(0) - renders[0]->startedAt(), 3.0);
  EXPECT_FALSE(renders[3]->reported());

  // The test ends a waiting render; only its first report counts.
  waiting->invalidateAndCancel();
  EXPECT_TRUE(renders[3]->cancelled());
  // Cancelling does not end the render, so this report still reaches the handler; the fail after
  // it is dropped.
  renders[3]->succeed(2, "Late");
  renders[3]->fail(TVXErrorWithRequestCodeAndDescription(1));
  EXPECT_EQ(reports().back(), "d:0:Late");
  EXPECT_EQ(reports().size(), 4u);
}

TEST_F(FakeRenderersTest, RegistrationLastsAsLongAsTheClass) {
  {
    FakeRendererClass fakes("FakeKey");
    EXPECT_EQ(TVXRendererClassForKey("FakeKey"), fakes.rendererClass());
    {
      // The inner class saves the outer one as the key's earlier class and restores it when its
      // scope ends.
      FakeRendererClass inner("FakeKey", "OtherFake");
      EXPECT_EQ(TVXRendererClassForKey("FakeKey")->className(), "OtherFake");
    }
    EXPECT_EQ(TVXRendererClassForKey("FakeKey"), fakes.rendererClass());
  }
  EXPECT_FALSE(TVXRendererClassForKey("FakeKey"));
}

}  // namespace
}  // namespace tvx::testing
