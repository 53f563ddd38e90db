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

demo: build
	@./$(BUILD)/tvx_demo

test: build
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 180

# Each test binary already built in $(BUILD), whole, N times (default 20) under a CPU load.
stress:
	@bash scripts/stress_tests.sh $(if $(N),-n $(N)) $(BUILD)

bench: setup
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVX_BUILD_TESTS=OFF -DTVX_BUILD_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target tvx_bench
	@./build-bench/tvx_bench

asan:
	@$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DTVX_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)"

tsan:
	@TSAN_OPTIONS="atexit_sleep_ms=0 suppressions=$(CURDIR)/scripts/tsan.supp $${TSAN_OPTIONS:-}" $(MAKE) test BUILD=build-tsan CMAKE_FLAGS="-DTVX_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)"

fuzz: setup
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DTVX_BUILD_TESTS=OFF -DTVX_BUILD_FUZZ=ON "-DTVX_SANITIZE=address,undefined,fuzzer-no-link" >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@bash scripts/run_fuzzers.sh build-fuzz $${FUZZ_SECONDS:-30}

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz
