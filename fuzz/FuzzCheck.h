// The invariant check of the fuzz targets: aborts (a crash the fuzzer reports). A test that
// replays a target's corpus defines TVX_FUZZ_CHECK first, to an expectation of its own.
#pragma once

#include <cstdlib>

#ifndef TVX_FUZZ_CHECK
#define TVX_FUZZ_CHECK(condition) \
  do {                              \
    if (!(condition)) std::abort(); \
  } while (0)
#endif
