# The two commands of the README: `make demo` and `make test`. Both install what the machine lacks.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
CTEST_FLAGS ?= --output-on-failure --timeout 300 -j 2

.PHONY: all deps configure build test bench clean

all: build

deps:
	@tools/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD)

test: build
	NAVORA_WINEPREFIX=$(CURDIR)/$(BUILD)/wineprefix tools/with-xvfb ctest --test-dir $(BUILD) $(CTEST_FLAGS)

bench: build
	NAVORA_WINEPREFIX=$(CURDIR)/$(BUILD)/wineprefix tools/with-xvfb tools/run-bench $(BUILD)

clean:
	rm -rf $(BUILD)
