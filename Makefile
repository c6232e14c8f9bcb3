# Short cuts over the CMake presets. PRESET=asan (or debug, tsan) picks another build.

PRESET ?= release
BUILD := build/$(PRESET)
SOURCES = $(shell git ls-files '*.c' '*.cpp' '*.h')

.PHONY: all configure test exports format check-format clean

all: configure
	cmake --build $(BUILD)

configure:
	@tools/setup.sh
	cmake --preset $(PRESET) $(CMAKE_FLAGS)

test: all
	ctest --test-dir $(BUILD) --parallel $(shell nproc) --output-on-failure --no-tests=error --progress

exports:
	tools/exports.py > platform/win32/kelvo.def

format:
	@clang-format -i $(SOURCES)

check-format:
	@clang-format --dry-run --Werror $(SOURCES)

clean:
	rm -rf build
