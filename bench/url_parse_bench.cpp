// The script message's way into the framework: a page's "result" message, a vmsg URL of about
// 1.7 KB whose query carries a function's answer as percent-encoded JSON, parsed as a URL and
// read into its query dictionary. The baseline is the bare URI parser on the same text (which
// checks it, with no components kept and nothing decoded): the parse is to be no slower.
#include <benchmark/benchmark.h>
#include <uriparser/Uri.h>

#include <string>

#include "bench/BenchGoals.h"
#include "foundation/TVXURLUtilities.h"
#include "platform/foundation/URL.h"

namespace {

const std::string& resultMessageText() {
  static const std::string text = [] {
    std::string json = R"({"base_uri":"https://mads.tavrix-ads.example/mads/static/","ad_type":"banner","qdata":")" +
                       std::string(96, 'Q') + R"(","html":"<html><body><a href=\"https://click.example/aclk?ai=1\">Ad</a>)" +
                       R"(</body></html>","impression_urls":["https://track.example/pagead/gen_204?id=1&t=0"],)" +
                       R"("render_timeout_ms":10000,"refresh_interval":60.5,"is_test":false})";
    while (json.size() < 700) json.insert(json.size() - 1, R"(,"pad":"abcdefghijklmnopqrstuvwxyz0123456789")");
    return "vmsg://tvx/result?id=E574C1F9-B881-4817-BAF2-04EF14FFB8CA&result=" +
           tvx::percentEncode(json, tvx::CharacterSet::unreserved());
  }();
  return text;
}

TVX_BENCH_GOAL("url_parse_script_message", 1.0);

void parseFramework(benchmark::State& state) {
  const std::string& text = resultMessageText();
  for (auto _ : state) benchmark::DoNotOptimize(tvx::URL::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parseFramework)->Name("url_parse_script_message/framework");

void parseBaseline(benchmark::State& state) {
  const std::string& text = resultMessageText();
  for (auto _ : state) {
    UriUriA uri;
    const char* errorPos = nullptr;
    int rc = uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPos);
    benchmark::DoNotOptimize(rc);
    uriFreeUriMembersA(&uri);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parseBaseline)->Name("url_parse_script_message/baseline");

// The query read into the dictionary that the action handler posts, from a URL parsed once.
void queryDictionary(benchmark::State& state) {
  auto url = tvx::URL::parse(resultMessageText());
  for (auto _ : state) benchmark::DoNotOptimize(TVXDictionaryFromURLQueryParameters(url, false));
}
BENCHMARK(queryDictionary)->Name("url_query_dictionary_script_message");

}  // namespace
