/*
 * Lets other code plug functions into the signal code without the signal code depending on it.
 * Each hook is a process-wide slot with a setter that installs a function and a reader that
 * fetches the current one into a local, tests it and calls it. With nothing installed the reader
 * answers a neutral value instead of failing, so setters have to run before the first read whose
 * answer matters.
 */
#include "signals/TVXSignalsServices.h"

#include "foundation/TVXSeam.h"

namespace tvx {

namespace {

// The slot is made on the first call, so it can be used from another file's static initialiser,
// before kSeams has run. It is never deleted, which keeps it usable while statics are being
// destroyed at exit. The accessors below follow the same pattern.
Seam<InspectorExtrasProvider>& inspectorExtrasProvider() {
  static auto* seam = new Seam<InspectorExtrasProvider>("signals.inspectorExtras");
  return *seam;
}

Seam<AnalyticsClickURLRewriter>& analyticsClickURLRewriter() {
  static auto* seam = new Seam<AnalyticsClickURLRewriter>("signals.analyticsClickURL");
  return *seam;
}

Seam<TestModeReader>& testModeReader() {
  static auto* seam = new Seam<TestModeReader>("signals.testModeReader");
  return *seam;
}

Seam<ConsentFormActionIdentifierReader>& consentFormActionIdentifierReader() {
  static auto* seam = new Seam<ConsentFormActionIdentifierReader>("signals.consentFormActionIdentifier");
  return *seam;
}

Seam<ServerRequestReader>& serverRequestReader() {
  static auto* seam = new Seam<ServerRequestReader>("signals.serverRequestReader");
  return *seam;
}

Seam<AnalyticsAdRequestDictionaryProvider>& analyticsAdRequestDictionaryProvider() {
  static auto* seam = new Seam<AnalyticsAdRequestDictionaryProvider>("signals.analyticsAdRequestDictionary");
  return *seam;
}

Seam<SignalSourceMaker>& adapterVersionSignalSourceMaker() {
  static auto* seam = new Seam<SignalSourceMaker>("signals.adapterVersionSignalSource");
  return *seam;
}

// Registers every probe, also of a seam nothing installs.
const bool kSeams =
    (inspectorExtrasProvider(), analyticsClickURLRewriter(), testModeReader(), consentFormActionIdentifierReader(),
     serverRequestReader(), analyticsAdRequestDictionaryProvider(), adapterVersionSignalSourceMaker(), true);

}  // namespace

void setInspectorExtrasProvider(InspectorExtrasProvider provider) {
  inspectorExtrasProvider().set(std::move(provider));
}

// An empty result has two causes that look alike here: no provider is installed, or the provider
// had nothing to give.
std::optional<std::string> inspectorExtras(bool testMode) {
  auto provider = inspectorExtrasProvider().get();
  return provider ? provider(testMode) : std::nullopt;
}

void setAnalyticsClickURLRewriter(AnalyticsClickURLRewriter rewriter) {
  analyticsClickURLRewriter().set(std::move(rewriter));
}

// An empty result does not carry the original address back; a caller that wants to go on with
// `url` has to fall back to it itself. `ad` is passed on unchecked, so a rewriter has to cope with
// a null one.
std::optional<URL> analyticsClickURL(const std::string& eventName, const URL& url, const ObjectRef& ad) {
  auto rewriter = analyticsClickURLRewriter().get();
  return rewriter ? rewriter(eventName, url, ad) : std::nullopt;
}

void setTestModeReader(TestModeReader reader) { testModeReader().set(std::move(reader)); }

// Without a reader the answer is a value-initialised TestModeFacts, whatever the identifier.
TestModeFacts testModeForDeviceIdentifier(const std::string& deviceIdentifier) {
  auto reader = testModeReader().get();
  return reader ? reader(deviceIdentifier) : TestModeFacts{};
}

void setConsentFormActionIdentifierReader(ConsentFormActionIdentifierReader reader) {
  consentFormActionIdentifierReader().set(std::move(reader));
}

// 0 stands for "no reader", so a reader that itself returns 0 cannot be told apart from a missing
// one.
int64_t consentFormActionIdentifier() {
  auto reader = consentFormActionIdentifierReader().get();
  return reader ? reader() : 0;
}

void setServerRequestReader(ServerRequestReader reader) { serverRequestReader().set(std::move(reader)); }

std::optional<ServerRequestFacts> serverRequestFacts(const ObjectRef& object) {
  auto reader = serverRequestReader().get();
  // Groups as (reader && object) ? ... : nullopt, so a null object gives an empty result and never
  // reaches the reader.
  return reader && object ? reader(object) : std::nullopt;
}

void setAnalyticsAdRequestDictionaryProvider(AnalyticsAdRequestDictionaryProvider provider) {
  analyticsAdRequestDictionaryProvider().set(std::move(provider));
}

Dictionary analyticsAdRequestDictionary() {
  auto provider = analyticsAdRequestDictionaryProvider().get();
  return provider ? provider() : Dictionary();
}

void setAdapterVersionSignalSourceMaker(SignalSourceMaker maker) {
  adapterVersionSignalSourceMaker().set(std::move(maker));
}

// Runs the maker on each call and keeps nothing, so whoever needs the same source again has to
// hold on to it. The result can be null, from a missing maker or from the maker itself.
TVXSignalSourceRef adapterVersionSignalSource() {
  auto maker = adapterVersionSignalSourceMaker().get();
  return maker ? maker() : nullptr;
}

}  // namespace tvx
