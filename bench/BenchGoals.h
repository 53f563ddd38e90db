// Goals of the benchmarks. A benchmark named "<group>/framework…" with a partner
// "<group>/baseline…" (the same suffix, e.g. "/threads:8") gets its ratio printed in the
// summary; a goal registered for the group prints beside it. Counters named "p50" and "p99"
// (latencies in any one unit, the same for both partners) get their own ratios and goals as
// "<group>.p50" and "<group>.p99".
#pragma once

#include <string>

namespace tvx::bench {

// Registers the goal "framework / baseline <= maxRatio" for `group`. Returns true so that it
// can initialise a namespace-scope constant.
bool registerGoal(const std::string& group, double maxRatio);

}  // namespace tvx::bench

#define TVX_BENCH_GOAL_CAT2(a, b) a##b
#define TVX_BENCH_GOAL_CAT(a, b) TVX_BENCH_GOAL_CAT2(a, b)
#define TVX_BENCH_GOAL(group, maxRatio) \
  static const bool TVX_BENCH_GOAL_CAT(kBenchGoal, __LINE__) = ::tvx::bench::registerGoal(group, maxRatio)
