// Fake renderers for tests of the render pipeline and the loads above it: a renderer class
// registered in the renderer table under a key of the test's choosing, whose renders record what
// they were given and end as the ad configuration (or the test) says, on the platform clock, so
// a test on mock time decides the order in which configurations finish and what each yields.
//
// What a render does is read from its ad configuration:
//   "fake_result"  "ad" (default): ads; "error": the error below; "empty": neither ads nor an
//                  error; "wait": nothing until the test ends it through its FakeRender.
//   "fake_delay"   seconds on the platform clock before it reports (default 0: at once, on a
//                  global queue).
//   "fake_ad_count"            ads for "ad" (default 1).
//   "fake_error_domain", "fake_error_code"   the error for "error" (default: public request
//                  error 1).
//   "fake_network_class_name"  the metadata's ad network class name (default "FakeAdapter").
// A render that was cancelled (invalidateAndCancel) still reports when its delay ends, as a
// late renderer would; it may also never report.
// Test thread for the class's own calls; the renders run and report on any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/TVXAdRendering.h"

namespace tvx::testing {

// An ad a fake renderer reports; it remembers the configuration it came from.
class FakeAdContent : public TVXAdContent {
 public:
  FakeAdContent(TVXEventContextRef context, tvx::Value adConfiguration)
      : TVXAdContent(std::move(context)), adConfiguration_(std::move(adConfiguration)) {}
  const tvx::Value& adConfiguration() const { return adConfiguration_; }

 private:
  const tvx::Value adConfiguration_;
};

// One render: what it was given, when it started and ended on the platform clock (seconds since
// boot), whether it was cancelled, and the calls that end it (the first one counts). Any thread.
class FakeRender {
 public:
  // `onReport` runs once, before the handler.
  FakeRender(TVXServerTransactionRef transaction, tvx::Value adConfiguration, TVXAdRenderingCompletionHandler handler,
             std::function<void()> onReport = nullptr);

  const TVXServerTransactionRef& transaction() const { return transaction_; }
  const tvx::Value& adConfiguration() const { return adConfiguration_; }
  double startedAt() const { return startedAt_; }
  // Null until it reported.
  std::optional<double> endedAt() const;
  bool cancelled() const;
  bool reported() const { return endedAt().has_value(); }

  // `count` ads made from the configuration, with the network class name in the metadata.
  void succeed(size_t count = 1, std::string networkClassName = "FakeAdapter");
  void fail(tvx::ErrorRef error);
  void report(const std::vector<TVXAdContentRef>& ads, const std::vector<tvx::ErrorRef>& errors,
              const TVXAdRenderingMetadataRef& metadata);
  // What the configuration's keys say.
  void reportAsConfigured();

  void cancel();  // internal: from the renderer's invalidateAndCancel

 private:
  const TVXServerTransactionRef transaction_;
  const tvx::Value adConfiguration_;
  const double startedAt_;
  TVXAdRenderingCompletionHandler handler_;
  std::function<void()> onReport_;
  mutable std::mutex mutex_;
  std::optional<double> endedAt_;
  bool cancelled_ = false;
};
using FakeRenderRef = std::shared_ptr<FakeRender>;

// A fake renderer class registered under `key` while this object lives (the key's earlier class
// comes back afterwards).
class FakeRendererClass {
 public:
  explicit FakeRendererClass(std::string key = "FakeRenderer", std::string className = "FakeAdRenderer");
  ~FakeRendererClass();
  FakeRendererClass(const FakeRendererClass&) = delete;
  FakeRendererClass& operator=(const FakeRendererClass&) = delete;

  const std::string& key() const { return key_; }
  const TVXAdRendererClassRef& rendererClass() const { return rendererClass_; }
  // Every render started, in order.
  std::vector<FakeRenderRef> renders() const;
  // The most renders that were running at one moment.
  size_t maxConcurrentRenders() const;

  struct State;

 private:
  const std::string key_;
  std::shared_ptr<State> state_;
  TVXAdRendererClassRef rendererClass_;
  TVXAdRendererClassRef previous_;
};

}  // namespace tvx::testing
