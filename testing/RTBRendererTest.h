// A fixture for a bidding-mediation renderer's tests: a fake current-interface adapter registered
// under the given class name, and a render of one configuration in a transaction of the given ad
// unit that waits for the renderer's completion and keeps what it reported.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/TVXAdRendering.h"
#include "core/TVXServerRequest.h"
#include "core/TVXTargeting.h"
#include "foundation/TVXCollections.h"
#include "platform/foundation/Dispatch.h"
#include "testing/StoreTest.h"
#include "testing/TVXFakeMediationAdapter.h"

namespace tvx::testing {

// What a render's completion reported, and how often.
struct RenderOutcome {
  int calls = 0;
  bool onMainThread = false;
  std::vector<TVXAdContentRef> ads;
  std::vector<tvx::ErrorRef> errors;
  TVXAdRenderingMetadataRef metadata;
};

template <class Renderer>
class RTBRendererTest : public StoreTest {
 protected:
  using Outcome = RenderOutcome;

  RTBRendererTest(std::string adapterClassName, std::string adUnitID)
      : adapterClassName_(std::move(adapterClassName)), adUnitID_(std::move(adUnitID)) {}

  void SetUp() override {
    StoreTest::SetUp();
    adapter_ = registerFakeCurrentAdapter(adapterClassName_);
  }

  // A transaction whose response holds only the configuration, with the request's bidding adapters.
  TVXServerTransactionRef transactionWith(const tvx::Value& configuration,
                                          std::map<std::string, tvx::ObjectRef> rtbAdapters = {}) const {
    auto request = TVXServerRequest::create(TVXTargeting::createWithRequest(TVXRequest::request(), adUnitID_));
    request->addRTBAdapters(std::move(rtbAdapters));
    auto response = std::make_shared<TVXServerResponse>(
        tvx::Dictionary{{"common", tvx::Dictionary{}}, {"ad_configs", tvx::Value::array({configuration})}}, nullptr, tvx::Data());
    return std::make_shared<TVXServerTransaction>(request, response);
  }

  // Renders the configuration with a new renderer (kept in renderer_), in its own transaction
  // unless one is given, and waits for the completion.
  std::shared_ptr<RenderOutcome> render(const tvx::Value& configuration, TVXServerTransactionRef transaction = nullptr) {
    auto outcome = std::make_shared<RenderOutcome>();
    renderer_ = std::make_shared<Renderer>();
    renderer_->renderWithServerTransaction(
        transaction ? transaction : transactionWith(configuration), configuration,
        TVXAdRenderingCompletionHandler([outcome](const std::vector<TVXAdContentRef>& ads, const std::vector<tvx::ErrorRef>& errors,
                                                  const TVXAdRenderingMetadataRef& metadata) {
          ++outcome->calls;
          outcome->onMainThread = tvx::isMainThread();
          outcome->ads = ads;
          outcome->errors = errors;
          outcome->metadata = metadata;
        }));
    EXPECT_TRUE(runUntil([&] { return outcome->calls > 0; }));
    runUntilIdle();
    return outcome;
  }

  std::shared_ptr<FakeMediationAdapterState> adapter_;
  std::shared_ptr<Renderer> renderer_;

 private:
  std::string adapterClassName_;
  std::string adUnitID_;
};

}  // namespace tvx::testing
