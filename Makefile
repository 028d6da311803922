# Thin front door. `make run` and `make test` do all set-up on a fresh Debian machine.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
# Every build of make's fails on a compiler warning; WERROR=OFF for a compiler newer than the tree.
WERROR ?= ON

.PHONY: deps build page run stand-ins test lint format test-native test-sanitize test-fuzz fuzz fuzz-build test-stand-ins test-web test-web-unit test-e2e soak bench

deps:
	bash scripts/install-deps

# The page's static export in web/out, rebuilt only when a source under web/ changed.
PAGE_SOURCES := $(shell find web -path web/node_modules -prune -o -path web/out -prune \
  -o -path web/.next -prune -o -path web/tests -prune -o -name next-env.d.ts -prune \
  -o -name '*.tsbuildinfo' -prune -o -type f -print 2>/dev/null)

page: web/out/index.html

web/out/index.html: $(PAGE_SOURCES) | deps
	cd web && NEXT_TELEMETRY_DISABLED=1 npm run build
	touch $@

build: deps page
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVO_PAGE_DIR=$(CURDIR)/web/out \
	  -DZARVO_WARNINGS_AS_ERRORS=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

# Opens the window with the local stand-ins of the job and sign-in services running beside it;
# without a display (a server, CI) it runs on a virtual one.
run: build
	bash scripts/run-with-stand-ins $(if $(DISPLAY)$(WAYLAND_DISPLAY),,xvfb-run -a -s "-screen 0 1600x1000x24") $(BUILD)/zarvo-photo-studio

# Only the stand-ins, in the foreground (for the page in a browser: `cd web && npx next dev`).
stand-ins: deps
	node tests/support/start-stand-ins.mjs

test: lint test-native test-sanitize test-fuzz test-stand-ins test-web test-e2e

# The tree's layout and lint rules: clang-format for C++, ESLint and Prettier for the page and the
# test harness.
lint: deps
	scripts/check-format
	cd web && npm run lint
	cd tests && npm run lint

# Writes what `make lint` checks: clang-format's layout, ESLint's fixes, then Prettier's layout.
format: deps
	scripts/check-format --write
	cd web && npm run format
	cd tests && npm run format

# TEST=PATTERN runs only the native tests whose name matches (ctest -R), e.g. TEST=SourcePath.
test-native: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) $(if $(TEST),--no-tests=error -R '$(TEST)')

# The platform-free units and their tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	CC=clang CXX=clang++ cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DZARVO_SANITIZE=ON -DZARVO_WITH_SHELL=OFF -DZARVO_WARNINGS_AS_ERRORS=$(WERROR)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Every parser under libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer (scripts/run-fuzz).
# `make test` gives each target a short smoke run; `make fuzz` a long one (FUZZ_SECONDS each).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_SMOKE_SECONDS ?= 15
FUZZ_PARALLEL ?= 4

fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZARVO_FUZZ=ON -DZARVO_WITH_SHELL=OFF -DZARVO_WARNINGS_AS_ERRORS=$(WERROR)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

test-fuzz: fuzz-build
	scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS) $(FUZZ_PARALLEL)

fuzz: fuzz-build
	scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

# The local stand-ins of the job and sign-in services, checked against the sign-in client and the schemas.
test-stand-ins: deps
	cd tests && node --test support/

# The page's unit tests, the checks of its built documents and one run in headless Chromium.
test-web: page
	cd web && npm test && npm run test:build && npm run test:browser

# The page's unit tests alone, without building the page; TEST=PATTERN runs only those whose full
# name matches (vitest -t).
test-web-unit: deps
	cd web && npx vitest run $(if $(TEST),-t '$(TEST)')

# The real program under Xvfb, driven through WebKitWebDriver.
test-e2e: build
	cd tests && ZARVO_BUILD_DIR=$(CURDIR)/$(BUILD) node --test --test-concurrency=1 e2e/

# The long soak: 10,000 mixed requests through the running program's bridge (`test-e2e` runs 1,500).
soak: build
	cd tests && ZARVO_BUILD_DIR=$(CURDIR)/$(BUILD) ZARVO_SOAK_REQUESTS=10000 node --test e2e/soak.test.mjs

# The dashboard's "Run batch" over 100 distinct 24 MP photos (FILES=N for fewer) in the running
# program, without delay and at an 80 ms round trip through a delaying relay, beside the same
# uploads and outputs done as fast as the machine allows, with the cores busy per phase (not part
# of make test).
.PHONY: bench-batch
bench-batch: build
	node bench/batch.mjs $(BUILD)

# A finished batch's local-outputs card: 40 full-size exports of 14 MB shown at once in the running
# program, the time until all are shown, the longest wait for the page's own answers meanwhile and
# the window process's growth (not part of make test).
.PHONY: bench-outputs
bench-outputs: build
	node bench/outputs.mjs $(BUILD)

# The results screen of a real batch: 40 distinct full-size photos through the dashboard in the
# running program, the card scrolled down and back; the longest and median wait for the page's own
# answers in each phase and the web page process's peak memory, on a quiet machine and again with
# every core kept busy by another program (not part of make test).
.PHONY: bench-results
bench-results: build
	node bench/results.mjs $(BUILD)
	BUSY=1 node bench/results.mjs $(BUILD)

# A quick command's latency alone and when it arrives during one large decode (not part of make test).
.PHONY: bench-late-arrival
bench-late-arrival: build
	bash bench/late-arrival.sh $(BUILD)

# The sidecar merge's time and peak memory on a 40,000-property and a 1 MiB sidecar (not part of make test).
.PHONY: bench-xmp-merge
bench-xmp-merge: build
	$(BUILD)/zarvo-bench-xmp-merge

# The export of a small JPEG whose 750 EXIF entries share one text (not part of make test).
.PHONY: bench-export-exif
bench-export-exif: build
	$(BUILD)/zarvo-bench-export-exif

# Timings of the image commands beside their floors and peers (not part of make test).
bench: build
	bash bench/run.sh $(BUILD)
