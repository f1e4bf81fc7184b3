# SPDX-License-Identifier: MIT
# The developer's and CI's entry points. `make test` installs what is missing, builds the host and
# Windows configurations, and runs every test; `make demo` shows the component in a real host.
SHELL := /bin/bash
.DEFAULT_GOAL := all

BUILD    ?= build
JOBS     ?= $(shell nproc)
HOST     := $(BUILD)/host
WIN32    := $(BUILD)/win32
FUZZ     := $(BUILD)/fuzz
DEMO     := $(BUILD)/demo
DIST     := $(BUILD)/dist
CMAKE_GENERATE = cmake -G Ninja -Wno-dev
FUZZ_SECONDS ?= 60

.PHONY: all deps host win32 test test-host test-win32 fuzz demo dist clean

all: host win32

deps:
	@bash scripts/deps.sh

$(HOST)/build.ninja:
	CC=clang CXX=clang++ $(CMAKE_GENERATE) -S . -B $(HOST) -DKELVO_SANITIZE=ON

$(FUZZ)/build.ninja:
	CC=clang CXX=clang++ $(CMAKE_GENERATE) -S . -B $(FUZZ) -DKELVO_SANITIZE=ON

$(WIN32)/build.ninja:
	$(CMAKE_GENERATE) -S . -B $(WIN32) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-mingw-i686.cmake

host: deps $(HOST)/build.ninja
	cmake --build $(HOST) -j $(JOBS)

win32: deps $(WIN32)/build.ninja
	cmake --build $(WIN32) -j $(JOBS)

test-host: host
	cd $(HOST) && ctest --output-on-failure -j $(JOBS)

test-win32: win32
	cd $(WIN32) && ctest --output-on-failure -j $(JOBS)

# Both ctest runs happen even when the first fails; the exit code reports either failure.
test: host win32
	@status=0; \
	(cd $(HOST) && ctest --output-on-failure -j $(JOBS)) || status=1; \
	(cd $(WIN32) && ctest --output-on-failure -j $(JOBS)) || status=1; \
	exit $$status

# Each fuzz target for FUZZ_SECONDS on its committed seeds; prints executions and coverage.
fuzz: deps $(FUZZ)/build.ninja
	cmake --build $(FUZZ) -j $(JOBS) --target kelvo_fuzzers
	bash fuzz/run.sh $(FUZZ) $(FUZZ_SECONDS)

# `make demo [DIR=folder]`: the component in a real host, on $DISPLAY or, without one, as a
# self-test under Xvfb that leaves $(DEMO)/demo.png (see demo/run-demo.sh).
demo: win32
	@bash demo/run-demo.sh $(WIN32) $(DEMO) "$(DIR)"

# The release archive: the DLL, its type library, the C++ header and GUID file, README, LICENSE,
# the documents and the examples, with SHA-256 sums inside (SHA256SUMS) and beside it.
dist: win32
	@set -euo pipefail; \
	source $(WIN32)/dist-contents.sh; \
	name=KelvoShellContext-$$version; stage=$(DIST)/$$name; \
	rm -rf $(DIST); mkdir -p $$stage/docs $$stage/examples; \
	cp "$${files[@]}" README.md LICENSE $$stage/; \
	cp docs/*.md docs/*.png $$stage/docs/; \
	cp examples/*.vbs examples/*.cpp examples/*.bas $$stage/examples/; \
	(cd $$stage && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS); \
	(cd $(DIST) && zip -qrX $$name.zip $$name && sha256sum $$name.zip >SHA256SUMS); \
	rm -rf $$stage; \
	echo "dist: $(DIST)/$$name.zip"; cat $(DIST)/SHA256SUMS

# The soak: SOAK_REQUESTS requests in one process, through the registered DLL and through the
# server's code linked into the test program with a counting platform; it prints its figures.
# `make test` runs the same program with 300.
SOAK_REQUESTS ?= 10000
.PHONY: soak
soak: win32
	time OANOCACHE=1 KELVO_SOAK_REQUESTS=$(SOAK_REQUESTS) KELVO_TIMEOUT=3600 \
		scripts/wine-run $(WIN32)/wine $(WIN32)/tests/reliability/SoakTest.exe --gtest_color=no

# The benchmarks: the portable core natively from an optimised tree without sanitizers, the
# request and the DLL under Wine from the win32 tree. Results in $(BUILD)/bench/results.md.
HOST_RELEASE := $(BUILD)/host-release
.PHONY: bench

$(HOST_RELEASE)/build.ninja:
	CC=clang CXX=clang++ $(CMAKE_GENERATE) -S . -B $(HOST_RELEASE) -DKELVO_SANITIZE=OFF \
		-DCMAKE_BUILD_TYPE=Release

bench: win32 $(HOST_RELEASE)/build.ninja
	cmake --build $(HOST_RELEASE) -j $(JOBS) --target CoreBench
	bash bench/run-bench.sh $(BUILD) $(HOST_RELEASE) $(WIN32)

clean:
	rm -rf $(BUILD)
