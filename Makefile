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
# The time every target gives what it makes (the archives' members, a signature without
# a timestamp server): SOURCE_DATE_EPOCH as set, or the last commit's time.
SOURCE_DATE_EPOCH := $(shell tools/source-date-epoch.sh)
ifneq ($(SOURCE_DATE_EPOCH),)
export SOURCE_DATE_EPOCH
endif

.PHONY: all setup build shipped fuzz-build test fuzz lint format demo pictures bench dist reproduce clean

all: build

setup:
	@tools/setup.sh

configure-windows-tree = if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN); \
	fi

build: setup
	@$(configure-windows-tree)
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

bench: build dist
	@tools/bench.sh $(BUILD_DIR)
	@tools/bench-packaging.sh $(BUILD_DIR) $(RELEASE_HOST_BUILD_DIR)

# Only what the archives ship, of the Windows tree: the launchers and the image tool.
shipped: setup
	@$(configure-windows-tree)
	@cmake --build $(BUILD_DIR) --target stovel-launcher stovel-launcher-console stovel-image

dist: shipped
	@tools/dist.sh $(BUILD_DIR) $(RELEASE_HOST_BUILD_DIR) $(DIST_DIR)

# Builds the last commit twice, in two fresh clones, and compares what they ship.
reproduce: setup
	@tools/reproduce.sh $(BUILD_DIR)/reproduce

clean:
	rm -rf $(BUILD_DIR) $(DIST_DIR)
