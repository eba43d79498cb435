# Builds the launcher for 64-bit Windows with MinGW-w64 and runs it under Wine; builds
# the portable code natively too (in build/host), for its tests under sanitizers.
BUILD_DIR := build
HOST_BUILD_DIR := $(BUILD_DIR)/host
# The host tree of the release archives: no sanitizers, -O2, stripped.
RELEASE_HOST_BUILD_DIR := $(BUILD_DIR)/host-release
DIST_DIR := dist
FUZZ_BUILD_DIR := $(BUILD_DIR)/fuzz
TOOLCHAIN := cmake/mingw-w64-x86_64.cmake
# How long `make fuzz` runs each fuzz target.
FUZZ_SECONDS ?= 60

.PHONY: all setup build fuzz-build test fuzz lint format demo pictures bench dist clean

all: build

setup:
	@tools/setup.sh

build: setup
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN); \
	fi
	@cmake --build $(BUILD_DIR)
	@if [ ! -f $(HOST_BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(HOST_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug; \
	fi
	@cmake --build $(HOST_BUILD_DIR)

# The fuzz targets of the parsers, with clang (libFuzzer is clang's).
fuzz-build: setup
	@if [ ! -f $(FUZZ_BUILD_DIR)/build.ninja ]; then \
	  CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja \
	    -DCMAKE_BUILD_TYPE=Debug -DSTOVEL_FUZZ=ON; \
	fi
	@cmake --build $(FUZZ_BUILD_DIR)

test: build dist
	@tools/run-tests.sh $(BUILD_DIR) $(HOST_BUILD_DIR)

fuzz: fuzz-build
	@tools/fuzz.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS)

lint: build
	@tools/lint.sh $(HOST_BUILD_DIR)

# Reformats every C and C++ source as .clang-format says; make test checks it.
format: setup
	@tools/format.sh

demo: build
	@tools/demo.sh $(BUILD_DIR)

# The pictures of the user pages, taken anew from real runs under Xvfb.
pictures: build
	@tools/pictures.sh $(BUILD_DIR) $(HOST_BUILD_DIR) docs/pictures

bench: dist
	@tools/bench.sh $(BUILD_DIR)
	@tools/bench-packaging.sh $(BUILD_DIR) $(RELEASE_HOST_BUILD_DIR)

dist: build
	@tools/dist.sh $(BUILD_DIR) $(RELEASE_HOST_BUILD_DIR) $(DIST_DIR)

clean:
	rm -rf $(BUILD_DIR) $(DIST_DIR)
