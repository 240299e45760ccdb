# Thin wrapper over the CMake presets. `make test` works on a fresh Debian 12
# machine: it installs what is missing, builds, and runs every test.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20

.PHONY: all deps build run debug asan tsan test test-release test-asan test-tsan bench fuzz fuzz-smoke format check-format clean

all: build

deps:
	bash scripts/install-deps

build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# Builds the main program (installing what is missing first), installs its
# desktop entry for this user (the tarnix:// handler) and starts it.
run: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target tarnix
	scripts/install-desktop-entry build/bin/tarnix
	build/bin/tarnix

debug: deps
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)

asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)

test: test-release test-asan

test-release: build
	cd build && ctest --output-on-failure --timeout 300 -j $(JOBS)

# The engine and helper tests again under AddressSanitizer + UBSan.
test-asan: asan
	cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure --timeout 300 -j $(JOBS) -L 'engine|helper|bridge|app'

test-tsan: tsan
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure --timeout 300 -j $(JOBS) -L 'engine|helper|bridge|app'

bench: build
	@set -e; for b in build/bin/*_bench; do echo "== $$b"; "$$b"; done

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS) --target fuzz_all

# Each fuzz target for a bounded time, from its seed corpus when it has one.
fuzz-smoke: fuzz
	@set -e; for f in build/fuzz/bin/*_fuzz; do \
	  name=$$(basename $$f); corpus=fuzz/corpus/$${name%_fuzz}; work=$$(mktemp -d); \
	  if [ -d $$corpus ]; then cp -r $$corpus/. $$work/; fi; \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -print_final_stats=1 $$work 2>&1 | tail -n 3; \
	  rc=$${PIPESTATUS[0]}; rm -rf $$work; [ $$rc = 0 ] || exit $$rc; \
	done

format:
	git ls-files '*.cpp' '*.h' | xargs -r clang-format -i

# Fails when a C++ file changed since BASE (default origin/main, else main)
# is not formatted; CI runs it with the branch a change goes into.
BASE ?=
check-format:
	scripts/check-format $(BASE)

clean:
	rm -rf build
