# The two commands a new user needs are `make run` and `make test`; both install what is
# missing first. Build trees: build/ (release with debug info), build-asan/, build-tsan/,
# build-fuzz/ (clang).
#
# These trees are built from scratch (a fresh clone, CI), so they compile the sources of a
# library or test program in batches (unity build: the common headers are parsed and their
# templates instantiated once per batch, not once per file); the release tree keeps line
# tables only (-g1: backtraces and perf keep file, line and function). A developer tree
# configured by hand keeps one object per source and full debug information.
JOBS        ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
UNITY        = -DCMAKE_UNITY_BUILD=ON
CONFIGURE    = cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
               -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" $(UNITY) $(CMAKE_FLAGS) >/dev/null

.PHONY: all deps build test bench sanitize tsan fuzz run clean

all: build

deps:
	@./scripts/install-deps.sh

build: deps
	@$(CONFIGURE)
	@cmake --build build -j $(JOBS)

# Builds the server alone and runs it in the foreground with its defaults (terminals on
# port 8081, REST API on port 8082) until Ctrl+C, keeping its data in ./data/orvex.db.
# Arguments: make run ARGS="--loglevel debug" (ARGS="--storage-path ''": memory only).
run: deps
	@$(CONFIGURE)
	@cmake --build build -j $(JOBS) --target rest-server
	@mkdir -p data
	@exec ./build/rest-server serve --storage-path ./data/orvex.db $(ARGS)

test: build
	@ctest --test-dir build --output-on-failure -j $(JOBS)

bench: build
	@./scripts/run-benches.sh build

sanitize: deps
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVEX_SANITIZE=ON $(UNITY) $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# The concurrency tests (suites named *Concurrency*) under ThreadSanitizer.
tsan: deps
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVEX_TSAN=ON $(UNITY) $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	@TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
		ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -R Concurrency

fuzz: deps
	@CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_FUZZ=ON -DORVEX_WERROR=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@./scripts/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-tsan build-fuzz
