# The commands of the README. Each installs what it needs first.
BUILD ?= build
JOBS ?= $(shell nproc)
# The sanitizer builds keep line tables for their reports, not full debug information: a
# translation unit compiles about a quarter faster (the window tests: 28 s to 21 s).
SANITIZER_FLAGS = -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
SECONDS ?= 30
CMAKE_FLAGS ?=
# The compiler cache keys on paths relative to the checkout, so a fresh clone elsewhere (as CI
# makes) still finds what an earlier build compiled.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= true

.PHONY: all deps build run test test-asan test-tsan bench fuzz package examples clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The desktop app; without a display, a conversion of a bundled example on the command line.
run: build
	@scripts/run

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j $(JOBS)

# The same suites under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake -S . -B build-asan -G Ninja $(SANITIZER_FLAGS) -DORVANE_SANITIZE=ON -DORVANE_GUI=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && QT_QPA_PLATFORM=offscreen LSAN_OPTIONS="suppressions=$(CURDIR)/tests/lsan-suppressions.txt" ctest --output-on-failure --timeout 600 -j $(JOBS)

# The run, command-line, failure and window suites under ThreadSanitizer: parallel conversions,
# stop requests from other threads, the signal watcher, the window's run and preview threads.
test-tsan: deps
	cmake -S . -B build-tsan -G Ninja $(SANITIZER_FLAGS) -DORVANE_TSAN=ON -DORVANE_GUI=ON
	cmake --build build-tsan -j $(JOBS) --target core_tests cli_tests failure_tests orvane orvane-synth orvane_read_fault ui_logic_tests ui_window_tests orvane-gui
	cd build-tsan && QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1 suppressions=$(CURDIR)/tests/tsan-suppressions.txt" ctest --output-on-failure --timeout 600 -j $(JOBS) -L 'core|cli|failure|ui'

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCH=ON -DORVANE_TESTS=OFF -DORVANE_GUI=OFF
	cmake --build build-bench -j $(JOBS)
	@if [ -x build-bench/bin/orvane-bench ]; then build-bench/bin/orvane-bench; fi
	@if [ -x bench/compare.sh ]; then bench/compare.sh build-bench/bin; fi
	@if [ -x bench/survey.sh ]; then bench/survey.sh build-bench/bin; fi

fuzz: deps
	CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON -DORVANE_TESTS=OFF -DORVANE_GUI=OFF
	cmake --build build-fuzz -j $(JOBS) --target orvane-fuzzers
	@scripts/run-fuzz build-fuzz/bin $(SECONDS)

# The Debian package: orvane, orvane-gui, orvane-synth, desktop entry, file types, icon, man page
# and bash completion, with its dependencies from dpkg-shlibdeps.
package: deps
	cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF
	cmake --build build-package -j $(JOBS)
	cd build-package && cpack -G DEB
	@ls build-package/*.deb

clean:
	rm -rf $(BUILD) build-asan build-tsan build-bench build-fuzz build-package
