# Thin wrapper over the CMake presets. `make test` works on a fresh Debian 12
# machine: it installs what is missing, builds, and runs every test. Each phase
# prints how long it took (scripts/phase).
SHELL := /bin/bash
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 10
# The smoke run takes one fuzz target in FUZZ_TURNS, a different share each run.
FUZZ_TURNS ?= 2
PHASE := scripts/phase

# Where `make install` puts the programs, and `make uninstall` removes them.
PREFIX ?= $(HOME)/.local

.PHONY: all deps deps-run build build-tests program run install uninstall deb debug asan tsan test test-release test-asan test-tsan bench fuzz fuzz-smoke format check-format clean

all: build

# Everything: the programs, the tests and the tools the checks use.
deps:
	@$(PHASE) install bash scripts/install-deps

# Only what building and running the programs needs.
deps-run:
	@bash scripts/install-deps --run

build: deps
	@$(PHASE) "release build" bash -c 'cmake --preset release && cmake --build --preset release -j $(JOBS)'

# What the tests need: every program and library, without the benchmark
# programs (make build and make bench build those).
build-tests: deps
	@$(PHASE) "release build" bash -c 'cmake --preset release -DTARNIX_BUILD_TESTS=ON && cmake --build --preset release -j $(JOBS) --target tarnix_ci'

# The main program with the indexing helper and the bridge it runs (the
# target tarnix brings both), after installing only what they need.
program: deps-run
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target tarnix

# Builds the program, installs its desktop entry for this user (the tarnix://
# handler) and starts it from the build tree.
run: program
	scripts/install-desktop-entry build/bin/tarnix
	build/bin/tarnix

# Installs the program under $(PREFIX) (default ~/.local), where it runs
# without the build tree; `make uninstall PREFIX=...` removes it again.
install: program
	scripts/install build $(PREFIX)

uninstall:
	scripts/uninstall $(PREFIX)

# A Debian package of the program (build/tarnix_<version>_<arch>.deb), which
# `sudo apt install ./build/tarnix_*.deb` installs with what it needs.
deb: program
	cd build && cpack -G DEB

debug: deps
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)

# The sanitizer build (clang, AddressSanitizer + UBSan): the test programs that
# run under it and the fuzz targets, nothing else.
asan: deps
	@$(PHASE) "asan build" bash -c 'cmake --preset asan -DTARNIX_BUILD_TESTS=ON && cmake --build --preset asan -j $(JOBS)'

tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)

test: test-release test-asan

test-release: build-tests
	@$(PHASE) "release tests" bash -c 'cd build && ctest --output-on-failure --timeout 300 -j $(JOBS)'

# Every test of the asan build: the programs marked INPUT in tarnix_test,
# those of the code that reads outside input (every program runs in the
# release build).
test-asan: asan
	@$(PHASE) "asan tests" bash -c 'cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure --timeout 300 -j $(JOBS)'

test-tsan: tsan
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure --timeout 300 -j $(JOBS) -L 'engine|helper|bridge|app'

bench: build
	@set -e; for b in build/bin/*_bench; do echo "== $$b"; "$$b"; done

# The fuzz targets are part of the asan build.
fuzz: asan

# Fuzz targets for a bounded time each, from their seed corpus when they have
# one, $(JOBS) at a time; one in $(FUZZ_TURNS) of them, chosen anew each run.
fuzz-smoke: fuzz
	@$(PHASE) "fuzz smoke" scripts/fuzz-smoke build/asan/bin $(FUZZ_SECONDS) $(JOBS) $(FUZZ_TURNS)

format:
	git ls-files '*.cpp' '*.h' | xargs -r clang-format -i

# Fails when a C++ file changed since BASE (default origin/main, else main)
# is not formatted; CI runs it with the branch a change goes into.
BASE ?=
check-format:
	scripts/check-format $(BASE)

clean:
	rm -rf build
