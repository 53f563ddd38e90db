/*
 * Swaps a controllable renderer class into the renderer table and keeps a record of the renders it
 * is asked for. The table's factory makes a renderer, whose render call wraps the handler in a
 * shared FakeRender, lists it in the State under its mutex and schedules a report on the global
 * queue. succeed, fail and reportAsConfigured all end in FakeRender::report, which lets the first
 * one through. Renderers hold the State weakly, so a render that outlives its FakeRendererClass
 * can still report but is no longer counted.
 */
#include "testing/FakeRenderers.h"

#include <algorithm>

#include "core/TVXRendererTable.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"

namespace tvx::testing {

namespace {

double now() { return tvx::Clock::shared().secondsSinceBoot(); }

}  // namespace

struct FakeRendererClass::State {
  mutable std::mutex mutex;
  std::vector<FakeRenderRef> renders;
  size_t running = 0;
  size_t maxRunning = 0;
};

namespace {

class FakeAdRenderer : public TVXAdRendering {
 public:
  explicit FakeAdRenderer(std::weak_ptr<FakeRendererClass::State> state) : state_(std::move(state)) {}

  void renderWithServerTransaction(const TVXServerTransactionRef& transaction, const tvx::Value& adConfiguration,
                                   TVXAdRenderingCompletionHandler completionHandler) override {
    auto state = state_.lock();
    std::function<void()> onReport;
    if (state) {
      // Weak, because a delayed report may fire after the FakeRendererClass and its State are
      // gone; the count is then skipped.
      onReport = [weak = state_] {
        if (auto s = weak.lock()) {
          std::lock_guard lock(s->mutex);
          --s->running;
        }
      };
    }
    auto render = std::make_shared<FakeRender>(transaction, adConfiguration, std::move(completionHandler), std::move(onReport));
    render_ = render;
    if (state) {
      std::lock_guard lock(state->mutex);
      state->renders.push_back(render);
      // Counted before the report is scheduled, so the decrement in onReport cannot come first and
      // wrap the unsigned count below zero.
      state->maxRunning = std::max(state->maxRunning, ++state->running);
    }
    // A waiting render stays in running until a test ends it, so it adds to the concurrency of
    // those started later.
    if (TVXObjectForKeyIfIsKindOfClass(adConfiguration, "fake_result", TVXClass::String).stringValue() == "wait") return;
    const double delay = TVXDoubleForKeyWithDefaultValue(adConfiguration, "fake_delay", 0);
    auto report = [render] { render->reportAsConfigured(); };
    if (delay > 0) {
      tvx::DispatchQueue::global()->afterSeconds(delay, report);
    } else {
      tvx::DispatchQueue::global()->async(report);
    }
  }

  void invalidateAndCancel() override {
    // Marks the render but leaves a scheduled report in place; running drops when that report
    // comes, not here.
    if (auto render = render_.lock()) render->cancel();
  }

 private:
  const std::weak_ptr<FakeRendererClass::State> state_;
  std::weak_ptr<FakeRender> render_;
};

}  // namespace

FakeRender::FakeRender(TVXServerTransactionRef transaction, tvx::Value adConfiguration, TVXAdRenderingCompletionHandler handler,
                       std::function<void()> onReport)
    : transaction_(std::move(transaction)),
      adConfiguration_(std::move(adConfiguration)),
      startedAt_(now()),
      handler_(std::move(handler)),
      onReport_(std::move(onReport)) {}

std::optional<double> FakeRender::endedAt() const {
  std::lock_guard lock(mutex_);
  return endedAt_;
}

bool FakeRender::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void FakeRender::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  handler_.allowDropping();
}

void FakeRender::succeed(size_t count, std::string networkClassName) {
  std::vector<TVXAdContentRef> ads;
  for (size_t i = 0; i < count; ++i) {
    ads.push_back(std::make_shared<FakeAdContent>(TVXEventContext::create(), adConfiguration_));
  }
  report(ads, {}, std::make_shared<TVXAdRenderingMetadata>(std::move(networkClassName)));
}

void FakeRender::fail(tvx::ErrorRef error) {
  report({}, {std::move(error)}, std::make_shared<TVXAdRenderingMetadata>(std::string("FakeAdapter")));
}

void FakeRender::report(const std::vector<TVXAdContentRef>& ads, const std::vector<tvx::ErrorRef>& errors,
                        const TVXAdRenderingMetadataRef& metadata) {
  std::function<void()> onReport;
  {
    std::lock_guard lock(mutex_);
    // endedAt_ doubles as the reported flag; testing and setting it under one lock lets a single
    // caller through when two race.
    if (endedAt_) return;
    endedAt_ = now();
    onReport = std::move(onReport_);
  }
  // Both calls run without mutex_, which is not recursive, so a handler may read endedAt() or
  // cancel. The count drops first, so a render started from the handler does not overlap this one
  // in maxRunning.
  if (onReport) onReport();
  handler_(ads, errors, metadata);
}

void FakeRender::reportAsConfigured() {
  const tvx::Value& c = adConfiguration_;
  const std::string result = TVXObjectForKeyIfIsKindOfClass(c, "fake_result", TVXClass::String).stringValue();
  const std::string className = c["fake_network_class_name"].isString() ? c["fake_network_class_name"].stringValue() : "FakeAdapter";
  if (result == "error") {
    const long code = static_cast<long>(TVXIntegerForKeyWithDefaultValue(c, "fake_error_code", 1));
    tvx::Value domain = TVXObjectForKeyIfIsKindOfClass(c, "fake_error_domain", TVXClass::String);
    fail(domain.isString() ? tvx::Error::withDescription(domain.stringValue(), code, "Fake render failed.")
                           : TVXErrorWithRequestCodeAndDescription(code));
  } else if (result == "empty") {
    report({}, {}, std::make_shared<TVXAdRenderingMetadata>(className));
  } else {
    // Clamped before the cast: -1 would otherwise become a huge size_t. A count of 0 reports no
    // ads and no error, as "empty" does.
    succeed(static_cast<size_t>(std::max<int64_t>(0, TVXIntegerForKeyWithDefaultValue(c, "fake_ad_count", 1))), className);
  }
}

FakeRendererClass::FakeRendererClass(std::string key, std::string className)
    : key_(std::move(key)), state_(std::make_shared<State>()) {
  std::weak_ptr<State> weak = state_;
  rendererClass_ = std::make_shared<TVXAdRendererClass>(std::move(className), [weak] { return std::make_shared<FakeAdRenderer>(weak); });
  // Read before registering, or the destructor would put this class back in place of the earlier
  // one.
  previous_ = TVXRendererClassForKey(key_);
  TVXRegisterRendererClassForKey(key_, rendererClass_);
}

FakeRendererClass::~FakeRendererClass() {
  if (previous_) {
    TVXRegisterRendererClassForKey(key_, previous_);
  } else {
    TVXUnregisterRendererKey(key_);
  }
}

std::vector<FakeRenderRef> FakeRendererClass::renders() const {
  std::lock_guard lock(state_->mutex);
  return state_->renders;
}

size_t FakeRendererClass::maxConcurrentRenders() const {
  std::lock_guard lock(state_->mutex);
  return state_->maxRunning;
}

}  // namespace tvx::testing
