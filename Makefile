# Thin wrapper over CMake. `make demo` runs the demo host app, `make test` builds and runs the tests.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
# One compiler cache for every build folder and clone (keys are relative to the source tree).
export CCACHE_DIR ?= $(HOME)/.cache/tvx-ccache
export CCACHE_MAXSIZE ?= 20G

.PHONY: setup configure build demo test stress bench asan tsan fuzz clean

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target tvx_demo
	@./$(BUILD)/tvx_demo

test: build
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 180

bench: setup
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVX_BUILD_TESTS=OFF -DTVX_BUILD_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target tvx_bench
	@./build-bench/tvx_bench

# Sanitizer builds use clang (it compiles them about twice as fast as GCC) and run each test
# binary whole, in shards side by side; the plain build above runs each test alone and whole.
# The address-sanitizer build carries the fuzzers' coverage hooks, so `make fuzz` reuses it.
# Line tables are all a sanitizer report needs, and keep each binary a fifth of full debug size.
SAN_FLAGS = -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
  -DTVX_TEST_MODE=whole -DTVX_TEST_SHARDS=$(TEST_SHARDS)
TEST_SHARDS ?= 4
ASAN_FLAGS = $(SAN_FLAGS) -DTVX_BUILD_FUZZ=ON "-DTVX_SANITIZE=address,undefined,fuzzer-no-link"

asan: setup
	@cmake -S . -B build-asan -G Ninja $(ASAN_FLAGS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ctest -j $(JOBS) --output-on-failure

tsan: setup
	@cmake -S . -B build-tsan -G Ninja $(SAN_FLAGS) -DTVX_SANITIZE=thread $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	@cd build-tsan && TSAN_OPTIONS="atexit_sleep_ms=0 suppressions=$(CURDIR)/scripts/tsan.supp $${TSAN_OPTIONS:-}" \
	  ctest -j $(JOBS) --output-on-failure

fuzz: setup
	@cmake -S . -B build-asan -G Ninja $(ASAN_FLAGS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-asan -j $(JOBS) --target tvx_fuzzers
	@FUZZ_JOBS=$${FUZZ_JOBS:-$(JOBS)} bash scripts/run_fuzzers.sh build-asan $${FUZZ_SECONDS:-30}

# Each test binary of $(BUILD), whole, N times (default 20) side by side under a CPU load.
stress: build
	@bash scripts/stress_tests.sh -n $(or $(N),20) $(BUILD)

clean:
	rm -rf build build-asan build-tsan build-bench
