# Thin front door. `make run` and `make test` do all set-up on a fresh Debian machine.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan

.PHONY: deps build test test-native test-sanitize test-stand-ins bench

deps:
	bash scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

test: test-native test-sanitize test-stand-ins

test-native: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The platform-free units and their tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	CC=clang CXX=clang++ cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DZARVO_SANITIZE=ON -DZARVO_WITH_SHELL=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The local stand-ins of the job and sign-in services, checked against the sign-in client and the schemas.
test-stand-ins: deps
	cd tests && node --test support/
