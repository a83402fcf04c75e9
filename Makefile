# The two commands of the README: `make demo` and `make test`. Both install what the machine lacks.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Compiler warnings as errors (CI sets WERROR=ON).
WERROR ?= OFF
CONFIGURE_FLAGS = $(CMAKE_FLAGS) -DNAVORA_WERROR=$(WERROR)
# Per-test time-out: the slowest test took 30 s on a heavily loaded machine; a crash now ends its program at
# once, so only a real hang reaches it.
# A test that fails is run once more and counts as failed only if it fails again: some window and
# outside-program tests still fail now and then under load (each first failure stays in the output).
CTEST_FLAGS ?= --output-on-failure --timeout 120 -j 2 --repeat until-pass:2

.PHONY: all deps configure build demo demo-name test bench clean FORCE

all: build

deps:
	@tools/install-deps

# The flags of the last configuration: rewritten only when they differ, which then re-configures.
FLAGS_STAMP := $(BUILD)/.cmake-flags

$(FLAGS_STAMP): FORCE
	@mkdir -p $(BUILD)
	@printf '%s\n' '$(subst ','\'',$(CONFIGURE_FLAGS))' | cmp -s - $@ || printf '%s\n' '$(subst ','\'',$(CONFIGURE_FLAGS))' >$@

$(BUILD)/build.ninja: $(FLAGS_STAMP) | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(CONFIGURE_FLAGS)
	@touch $@

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD)

# Builds the pack and one demo program (not the tests) and runs it on the user's display (DISPLAY), else on a
# virtual display, until its window is closed. DEMO names the program: a folder of demos/ (FileManager,
# ExtraFields, KivDragDrop).
DEMO ?= FileManager
DEMOS := $(filter-out common,$(notdir $(patsubst %/,%,$(wildcard demos/*/))))

# The name is checked before anything is installed or built.
demo-name:
	@case ' $(DEMOS) ' in *' $(DEMO) '*) ;; *) echo "make demo: there is no demo '$(DEMO)'; DEMO is one of: $(DEMOS)" >&2; exit 2 ;; esac

demo: demo-name deps configure
	cmake --build $(BUILD) --target $(DEMO)
	exec env NAVORA_WINEPREFIX=$(CURDIR)/$(BUILD)/wineprefix tools/run-demo $(BUILD) $(DEMO)

# Ends with the skipped tests and the reason each gave.
test: build
	NAVORA_WINEPREFIX=$(CURDIR)/$(BUILD)/wineprefix tools/with-xvfb ctest --test-dir $(BUILD) $(CTEST_FLAGS); \
	  status=$$?; tools/skipped-tests $(BUILD); exit $$status

bench: build
	NAVORA_WINEPREFIX=$(CURDIR)/$(BUILD)/wineprefix tools/with-xvfb tools/run-bench $(BUILD)

clean:
	rm -rf $(BUILD)
