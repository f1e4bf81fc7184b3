# SPDX-License-Identifier: MIT
# The developer's and CI's entry points. `make test` installs what is missing, builds the host and
# Windows configurations, and runs every test; `make demo` shows the component in a real host.
SHELL := /bin/bash
.DEFAULT_GOAL := all

BUILD    ?= build
JOBS     ?= $(shell nproc)
# Tests at once in each suite: most of a Wine test is waiting (for Wine's server, X, a dialog), so
# a machine of two cores runs four of them at once as fast as it runs two.
TEST_JOBS ?= $(shell n=$$(nproc); echo $$(( n < 4 ? 4 : n )))
HOST     := $(BUILD)/host
WIN32    := $(BUILD)/win32
WIN64    := $(BUILD)/win64
FUZZ     := $(BUILD)/fuzz
DEMO     := $(BUILD)/demo
DIST     := $(BUILD)/dist
CMAKE_GENERATE = cmake -G Ninja -Wno-dev
FUZZ_SECONDS ?= 60

.PHONY: all deps host win32 win64 test test-host test-win32 test-win64 fuzz demo dist clean

all: host win32 win64

deps:
	@bash scripts/deps.sh

$(HOST)/build.ninja:
	CC=clang CXX=clang++ $(CMAKE_GENERATE) -S . -B $(HOST) -DKELVO_SANITIZE=ON

$(FUZZ)/build.ninja:
	CC=clang CXX=clang++ $(CMAKE_GENERATE) -S . -B $(FUZZ) -DKELVO_SANITIZE=ON

$(WIN32)/build.ninja:
	$(CMAKE_GENERATE) -S . -B $(WIN32) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-mingw-i686.cmake

# The 64-bit tree knows the 32-bit one: its side-by-side tests register both editions in one
# WoW64 prefix and run the 32-bit clients beside its own.
$(WIN64)/build.ninja:
	$(CMAKE_GENERATE) -S . -B $(WIN64) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-mingw-x86_64.cmake \
		-DKELVO_WIN32_TREE=$(CURDIR)/$(WIN32)

host: deps $(HOST)/build.ninja
	cmake --build $(HOST) -j $(JOBS)

win32: deps $(WIN32)/build.ninja
	cmake --build $(WIN32) -j $(JOBS)

win64: deps win32 $(WIN64)/build.ninja
	cmake --build $(WIN64) -j $(JOBS)

# Every target that runs Wine does so through wine-session, which ends the Xvfb and the Wine
# servers that the run started, however it ends.
WINE_SESSION = scripts/wine-session $(WIN32)/wine $(WIN32)/wine-msi-x86 $(WIN32)/wine-regfree \
	$(WIN32)/wine-isolated $(WIN32)/wine-isolated-demo \
	$(WIN64)/wine $(WIN64)/wine-sxs $(WIN64)/wine-regfree $(WIN64)/wine-msi-x64 $(WIN64)/wine-isolated \
	$(WIN64)/wine-isolated-demo $(WIN64)/wine-msi-x86 $(WIN64)/signed-release/wine \
	$(WIN64)/release-archive/wine --

test-host: host
	cd $(HOST) && ctest --output-on-failure -j $(JOBS)

test-win32: win32
	$(WINE_SESSION) bash -c 'cd $(WIN32) && ctest --output-on-failure -j $(JOBS)'

test-win64: win64
	$(WINE_SESSION) bash -c 'cd $(WIN64) && ctest --output-on-failure -j $(JOBS)'

# The native suite, then both editions' suites at once (each in its own prefixes and Xvfbs), the
# 32-bit one started as soon as its tree is built, while the 64-bit tree builds; their output as it
# comes with the edition before each line, and at the end each suite's summary. All three run even
# when one fails; the exit code reports any failure.
test: deps $(HOST)/build.ninja $(WIN32)/build.ninja $(WIN64)/build.ninja
	@$(WINE_SESSION) bash scripts/run-suites.sh $(JOBS) $(HOST) $(WIN32) $(WIN64) -- \
		--output-on-failure -j $(TEST_JOBS)

# Each fuzz target for FUZZ_SECONDS on its committed seeds; prints executions and coverage.
fuzz: deps $(FUZZ)/build.ninja
	cmake --build $(FUZZ) -j $(JOBS) --target kelvo_fuzzers
	bash fuzz/run.sh $(FUZZ) $(FUZZ_SECONDS)

# `make demo [EDITION=win64] [DIR=folder] [ISOLATED=1]`: the component in a real host, on $DISPLAY
# (with ISOLATED=1 as `--isolated`, every request in the system's surrogate) or, without one, as
# a self-test under Xvfb that leaves $(DEMO)/demo.png, and for the 32-bit tree the isolated run's
# $(DEMO)/demo-isolated.png (see demo/run-demo.sh). EDITION picks the tree: win32 (the default),
# or win64 for the 64-bit DLL and the 64-bit host in the win64 tree's WoW64 prefix, whose picture
# is $(DEMO)/demo-win64.png.
EDITION ?= win32
ifneq ($(filter demo,$(MAKECMDGOALS)),)
ifeq ($(filter win32 win64,$(EDITION)),)
$(error EDITION is win32 (the default) or win64, not "$(EDITION)")
endif
endif
demo: $(EDITION)
	@ISOLATED='$(ISOLATED)' $(WINE_SESSION) bash demo/run-demo.sh $(BUILD)/$(EDITION) $(DEMO) "$(DIR)"

# The release archive: each edition's DLL, type library and demo host in a folder of its own
# (x86/, x64/), the C++ header and GUID file once (both trees generate them alike, which is
# checked), README, LICENSE, the documents and the examples (every relative link of the documents
# must lead inside it), with SHA-256 sums inside (SHA256SUMS) and beside it, and both MSI
# packages. Only what ships is built. Reproducible: every time in it is the last
# commit's (or SOURCE_DATE_EPOCH's). `make dist SIGN_CERT=cert.pem SIGN_KEY=key.pem
# [SIGN_KEY_PASSWORD_FILE=file] [SIGN_TIMESTAMP_URL=url]` signs both DLLs, both demo hosts
# and both packages (packaging/make-dist.sh).
RELEASE_TARGETS := KelvoShellContext kelvo_idl KelvoShellContextDemo_release
dist: deps $(WIN32)/build.ninja $(WIN64)/build.ninja
	cmake --build $(WIN32) -j $(JOBS) --target $(RELEASE_TARGETS)
	cmake --build $(WIN64) -j $(JOBS) --target $(RELEASE_TARGETS)
	@SIGN_CERT='$(SIGN_CERT)' SIGN_KEY='$(SIGN_KEY)' SIGN_KEY_PASSWORD_FILE='$(SIGN_KEY_PASSWORD_FILE)' \
		SIGN_TIMESTAMP_URL='$(SIGN_TIMESTAMP_URL)' bash packaging/make-dist.sh $(WIN32) $(WIN64) $(DIST)

# The last commit's release built twice, in two clean clones at different paths, times, time
# zones, locales and umasks, and every shipped file compared; the files that differ are named.
.PHONY: reproduce
reproduce: deps
	@bash packaging/reproduce.sh

# The soak: SOAK_REQUESTS requests in one process, through the registered DLL and through the
# server's code linked into the test program with a counting platform; it prints its figures.
# `make test` runs the same program with 300.
SOAK_REQUESTS ?= 10000
.PHONY: soak
soak: win32
	time OANOCACHE=1 KELVO_SOAK_REQUESTS=$(SOAK_REQUESTS) KELVO_TIMEOUT=3600 $(WINE_SESSION) \
		scripts/wine-run $(WIN32)/wine $(WIN32)/tests/reliability/SoakTest.exe --gtest_color=no

# The benchmarks: the portable core natively from an optimised tree without sanitizers, the
# request and the DLL under Wine for each edition, the win32 tree and then the win64 tree, each in
# its own prefix against its own baseline. Results in $(BUILD)/bench/results.md.
HOST_RELEASE := $(BUILD)/host-release
.PHONY: bench

$(HOST_RELEASE)/build.ninja:
	CC=clang CXX=clang++ $(CMAKE_GENERATE) -S . -B $(HOST_RELEASE) -DKELVO_SANITIZE=OFF \
		-DCMAKE_BUILD_TYPE=Release

bench: win32 win64 $(HOST_RELEASE)/build.ninja
	cmake --build $(HOST_RELEASE) -j $(JOBS) --target CoreBench
	$(WINE_SESSION) bash bench/run-bench.sh $(BUILD) $(HOST_RELEASE) $(WIN32) $(WIN64)

# The isolating class alone, both editions: IsolatedShellContext.ShowMenu against
# ShellContext.ShowMenu in pairs and the surrogate's cold starts (a couple of minutes); results
# in $(BUILD)/bench/results.md, which then holds that part alone.
.PHONY: bench-isolated
bench-isolated: win32 win64
	KELVO_BENCH_PARTS=isolated $(WINE_SESSION) bash bench/run-bench.sh $(BUILD) $(HOST_RELEASE) \
		$(WIN32) $(WIN64)

clean:
	rm -rf $(BUILD)
