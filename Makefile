# Short cuts over the CMake presets. PRESET=asan (or debug, tsan) picks another build.

PRESET ?= release
BUILD := build/$(PRESET)
SOURCES = $(shell git ls-files '*.c' '*.cpp' '*.h')

.PHONY: all configure test demo bench fuzzers exports format check-format clean

all: configure
	cmake --build $(BUILD)

configure:
	@tools/setup.sh
	cmake --preset $(PRESET) $(CMAKE_FLAGS)

# JOBS=N runs the tests on N cores; all of them by default.
JOBS ?= $(shell nproc)
test: all
	ctest --test-dir $(BUILD) --parallel $(JOBS) --output-on-failure --no-tests=error --progress

# Builds the example programs and renders the first page of FILE, by default a sample of our own.
FILE ?= build/demo/sample.pdf
demo: configure
	cmake --build $(BUILD) --target kx-convert kx-clean kx-threads first-page
	@mkdir -p build/demo
	@examples/make_sample.py build/demo/sample.pdf
	$(BUILD)/bin/kx-convert -O resolution=144 "$(FILE)" build/demo/page-%d.png 1
	@echo build/demo/page-1.png

# The table of speed marks for the PDF files in BENCH, on the release build. PAGES_OF=DIR also times page 1 of each file
# in DIR (PAGES_OF= leaves it out). Both default to the folders of a corpus beside the project, when there is one.
BENCH ?= $(wildcard ../shared/corpus/bench)
PAGES_OF ?= $(wildcard ../shared/corpus/pdf)
bench:
	@test -n "$(BENCH)" || { echo 'make bench BENCH=FOLDER-OF-PDF-FILES'; exit 2; }
	cmake --preset release $(CMAKE_FLAGS)
	cmake --build build/release --target kx-pages kx-memory kx-convert context-benchmark
	benchmarks/bench.py --bin build/release/bin $(if $(PAGES_OF),--pages-of "$(PAGES_OF)") \
		$(if $(BEFORE),--before "$(BEFORE)") "$(BENCH)"

# fuzz/run.py runs them.
fuzzers:
	cmake --preset fuzz $(CMAKE_FLAGS)
	cmake --build build/fuzz --target fuzzers

exports:
	tools/exports.py > platform/win32/kelvo.def

format:
	@clang-format -i $(SOURCES)

check-format:
	@clang-format --dry-run --Werror $(SOURCES)

clean:
	rm -rf build
