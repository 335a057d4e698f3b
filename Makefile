# Front door: `make demo` and `make test` set up everything on a fresh Debian 12 machine.
SHELL := /bin/bash
JOBS ?= 2
EXPAT_WIN := build-deps/expat-win
EXPAT_WIN32 := build-deps/expat-win32

FUZZ_SECONDS ?= 60

.PHONY: all deps demo-deps package-deps fuzz-deps build build-native build-asan build-tsan build-win build-win32 build-fuzz test fuzz demo bench soak package package-test clean

all: build

# Everything `make test` needs; `make demo` needs far less (scripts/deps.sh says what).
deps:
	@bash scripts/deps.sh

demo-deps:
	@bash scripts/deps.sh demo

package-deps:
	@bash scripts/deps.sh package

# clang and its libFuzzer runtime: only `make fuzz` needs them.
fuzz-deps:
	@bash scripts/deps.sh fuzz

build: build-native build-asan build-win build-win32

# Each build needs the packages first, also under `make -j`.
build-native: deps
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@ninja -C build -j$(JOBS)

build-asan: deps
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DUASYNC_SANITIZE=ON >/dev/null
	@ninja -C build-asan -j$(JOBS)

# ThreadSanitizer, for the tests that use several threads (and only those).
build-tsan: deps
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DUASYNC_TSAN=ON >/dev/null
	@ninja -C build-tsan -j$(JOBS)

build-win: deps
	@bash scripts/expat-win.sh $(EXPAT_WIN)
	@cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_PREFIX_PATH=$(CURDIR)/$(EXPAT_WIN)/install >/dev/null
	@ninja -C build-win -j$(JOBS)

# 32-bit Windows, for sites upgrading a 32-bit installation (its settings and ODBC
# data sources are 32-bit); its tests run in a Wine prefix of its own.
build-win32: deps
	@bash scripts/expat-win.sh $(EXPAT_WIN32) cmake/mingw-w64-i686.cmake
	@cmake -S . -B build-win32 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-i686.cmake \
	  -DCMAKE_PREFIX_PATH=$(CURDIR)/$(EXPAT_WIN32)/install >/dev/null
	@ninja -C build-win32 -j$(JOBS)

test: build build-tsan
	@bash scripts/test.sh

# The fuzz targets (fuzz/), built with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, each run for FUZZ_SECONDS in turn; any finding fails.
build-fuzz: fuzz-deps
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DUASYNC_FUZZ=ON >/dev/null
	@ninja -C build-fuzz -j$(JOBS) fuzz_targets

fuzz: build-fuzz
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz.sh build-fuzz

# Only what the demo runs: the program and the stand-in servers, natively.
demo: demo-deps
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@ninja -C build -j$(JOBS) uasync standin_server
	@bash scripts/demo.sh

# Not part of `make test`: measures and prints, judges nothing.
bench: build-native
	@bash bench/run.sh
	@bash bench/slow_servers.sh

# Not part of `make test` either: about SOAK_SECONDS (600) of outages, kills and
# restarts against the real service, then its memory and a stop; prints a table and
# fails when a row misses its target.
soak: build-native
	@python3 bench/soak.py

# The Debian package in build-deb/, checked by lintian; package-test checks its
# contents, its unit and its binary at work.
package: package-deps
	@bash scripts/package.sh

package-test: package build-native
	@bash scripts/package-test.sh

clean:
	rm -rf build build-asan build-tsan build-win build-win32 build-fuzz build-deb build-deps scratch
