#include "signals/TVXSignalsServices.h"

#include <mutex>

#include "foundation/TVXSeamRegistry.h"

namespace tvx {

namespace {

std::mutex gMutex;

InspectorExtrasProvider& inspectorExtrasProvider() {
  static auto* provider = new InspectorExtrasProvider();
  return *provider;
}

AnalyticsClickURLRewriter& analyticsClickURLRewriter() {
  static auto* rewriter = new AnalyticsClickURLRewriter();
  return *rewriter;
}

template <class Function>
Function copyOf(Function& function) {
  std::lock_guard lock(gMutex);
  return function;
}

const bool kSeamProbes = [] {
  registerSeamProbe("signals.inspectorExtras", [] { return bool(copyOf(inspectorExtrasProvider())); });
  registerSeamProbe("signals.analyticsClickURL", [] { return bool(copyOf(analyticsClickURLRewriter())); });
  return true;
}();

}  // namespace

void setInspectorExtrasProvider(InspectorExtrasProvider provider) {
  std::lock_guard lock(gMutex);
  inspectorExtrasProvider() = std::move(provider);
}

std::optional<std::string> inspectorExtras(bool testMode) {
  auto provider = copyOf(inspectorExtrasProvider());
  return provider ? provider(testMode) : std::nullopt;
}

void setAnalyticsClickURLRewriter(AnalyticsClickURLRewriter rewriter) {
  std::lock_guard lock(gMutex);
  analyticsClickURLRewriter() = std::move(rewriter);
}

std::optional<URL> analyticsClickURL(const std::string& eventName, const URL& url, const ObjectRef& ad) {
  auto rewriter = copyOf(analyticsClickURLRewriter());
  return rewriter ? rewriter(eventName, url, ad) : std::nullopt;
}

}  // namespace tvx
