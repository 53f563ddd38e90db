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

TestModeReader& testModeReader() {
  static auto* reader = new TestModeReader();
  return *reader;
}

ConsentFormActionIdentifierReader& consentFormActionIdentifierReader() {
  static auto* reader = new ConsentFormActionIdentifierReader();
  return *reader;
}

ServerRequestReader& serverRequestReader() {
  static auto* reader = new ServerRequestReader();
  return *reader;
}

AnalyticsAdRequestDictionaryProvider& analyticsAdRequestDictionaryProvider() {
  static auto* provider = new AnalyticsAdRequestDictionaryProvider();
  return *provider;
}

SignalSourceMaker& adapterVersionSignalSourceMaker() {
  static auto* maker = new SignalSourceMaker();
  return *maker;
}

template <class Function>
Function copyOf(Function& function) {
  std::lock_guard lock(gMutex);
  return function;
}

const bool kSeamProbes = [] {
  registerSeamProbe("signals.inspectorExtras", [] { return bool(copyOf(inspectorExtrasProvider())); });
  registerSeamProbe("signals.analyticsClickURL", [] { return bool(copyOf(analyticsClickURLRewriter())); });
  registerSeamProbe("signals.testModeReader", [] { return bool(copyOf(testModeReader())); });
  registerSeamProbe("signals.consentFormActionIdentifier", [] { return bool(copyOf(consentFormActionIdentifierReader())); });
  registerSeamProbe("signals.serverRequestReader", [] { return bool(copyOf(serverRequestReader())); });
  registerSeamProbe("signals.analyticsAdRequestDictionary", [] { return bool(copyOf(analyticsAdRequestDictionaryProvider())); });
  registerSeamProbe("signals.adapterVersionSignalSource", [] { return bool(copyOf(adapterVersionSignalSourceMaker())); });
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

void setTestModeReader(TestModeReader reader) {
  std::lock_guard lock(gMutex);
  testModeReader() = std::move(reader);
}

TestModeFacts testModeForDeviceIdentifier(const std::string& deviceIdentifier) {
  auto reader = copyOf(testModeReader());
  return reader ? reader(deviceIdentifier) : TestModeFacts{};
}

void setConsentFormActionIdentifierReader(ConsentFormActionIdentifierReader reader) {
  std::lock_guard lock(gMutex);
  consentFormActionIdentifierReader() = std::move(reader);
}

int64_t consentFormActionIdentifier() {
  auto reader = copyOf(consentFormActionIdentifierReader());
  return reader ? reader() : 0;
}

void setServerRequestReader(ServerRequestReader reader) {
  std::lock_guard lock(gMutex);
  serverRequestReader() = std::move(reader);
}

std::optional<ServerRequestFacts> serverRequestFacts(const ObjectRef& object) {
  auto reader = copyOf(serverRequestReader());
  return reader && object ? reader(object) : std::nullopt;
}

void setAnalyticsAdRequestDictionaryProvider(AnalyticsAdRequestDictionaryProvider provider) {
  std::lock_guard lock(gMutex);
  analyticsAdRequestDictionaryProvider() = std::move(provider);
}

Dictionary analyticsAdRequestDictionary() {
  auto provider = copyOf(analyticsAdRequestDictionaryProvider());
  return provider ? provider() : Dictionary();
}

void setAdapterVersionSignalSourceMaker(SignalSourceMaker maker) {
  std::lock_guard lock(gMutex);
  adapterVersionSignalSourceMaker() = std::move(maker);
}

TVXSignalSourceRef adapterVersionSignalSource() {
  auto maker = copyOf(adapterVersionSignalSourceMaker());
  return maker ? maker() : nullptr;
}

}  // namespace tvx
