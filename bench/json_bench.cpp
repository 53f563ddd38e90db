// JSON reading and writing of a 50 KB ad response through the framework's helpers, against
// nlohmann-json used directly on the same text (parsed once into its own value for writing).
// The framework writes by its own rules ("/" as "\/", whole doubles as integers), which cost
// it a little more than the bare dump.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

#include "bench/BenchGoals.h"
#include "foundation/TVXJSON.h"

namespace {

// A response of ad configurations like those an ad server sends, about 50 KB of text.
const std::string& adResponseText() {
  static const std::string text = [] {
    tvx::Array ads;
    std::string json;
    for (int i = 0; json.size() < 50 * 1024; ++i) {
      std::string n = std::to_string(i);
      tvx::Array trackers;
      for (int t = 0; t < 4; ++t) {
        trackers.emplace_back("https://track.example/pagead/gen_204?id=" + n + "&t=" + std::to_string(t) + "&ms=Ab3xYz");
      }
      ads.emplace_back(tvx::Value::dictionary({
          {"ad_type", i % 3 == 0 ? "banner" : "native"},
          {"qdata", "CjkKEwi" + std::string(24, static_cast<char>('A' + i % 26)) + n},
          {"renderers", tvx::Value::array({"com.tavrix.morvik.HTMLRenderer", "com.tavrix.morvik.MediationRenderer"})},
          {"html", "<html><head><script src=\"https://static.example/mads/static/mraid.js\"></script></head>"
                   "<body><a href=\"https://click.example/aclk?ai=" + n + "&adurl=https://shop.example/p\">Ad " + n +
                   "</a></body></html>"},
          {"impression_urls", tvx::Value(trackers)},
          {"render_timeout_ms", 10000 + i},
          {"refresh_interval", 60.5},
          {"is_test", i % 2 == 0},
          {"size", tvx::Value::dictionary({{"width", 320}, {"height", 50}, {"scale", 2.0}})},
          {"mediation", nullptr},
      }));
      json = *TVXJSONSerialize(tvx::Value::dictionary({{"ad_networks", tvx::Value(ads)}, {"status", 1}}));
    }
    return json;
  }();
  return text;
}

void JSONParseFramework(benchmark::State& state) {
  const std::string& text = adResponseText();
  for (auto _ : state) benchmark::DoNotOptimize(TVXJSONDeserializeDictionary(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(JSONParseFramework)->Name("JSONParse50KB/framework");

void JSONParseBaseline(benchmark::State& state) {
  const std::string& text = adResponseText();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(JSONParseBaseline)->Name("JSONParse50KB/baseline");

TVX_BENCH_GOAL("JSONSerialize50KB", 1.5);

void JSONSerializeFramework(benchmark::State& state) {
  const std::string& text = adResponseText();
  tvx::Value value = TVXJSONDeserializeDictionary(text);
  for (auto _ : state) benchmark::DoNotOptimize(TVXJSONSerialize(value));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(JSONSerializeFramework)->Name("JSONSerialize50KB/framework");

void JSONSerializeBaseline(benchmark::State& state) {
  const std::string& text = adResponseText();
  nlohmann::json value = nlohmann::json::parse(text);
  for (auto _ : state) benchmark::DoNotOptimize(value.dump());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(JSONSerializeBaseline)->Name("JSONSerialize50KB/baseline");

}  // namespace
