# make run   - install what is missing, build, start the program
# make test  - install what is missing, build, run every test
# make build - build only; make bench - run the benchmarks
# make test-asan - the C++ tests built with AddressSanitizer and UBSan

BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test test-asan bench clean

deps:
	@.ci/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@QTWEBENGINE_DISABLE_SANDBOX=1 $(BUILD)/orlith-commander

test: build
	@cd $(BUILD) && ctest --output-on-failure --timeout 600 -j 2

# The C++ tests (and the program they start) with AddressSanitizer and
# UndefinedBehaviorSanitizer, with line tables only as debug information (enough for
# the reports' stack traces, and a shorter build). Leaks are not reported: Qt and
# libssh keep process-lifetime allocations that are not ours to free. The web engine inside
# Qt frees with sized deletes that the sanitizer misreads as a type mismatch, so
# that check is off. The test that runs the server out of descriptors is left out:
# the sanitizer's runtime needs descriptors of its own at that limit.
ASAN_BUILD ?= build-asan
SANITIZE = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="$(SANITIZE)" -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)" >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target orlith_tests
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:new_delete_type_mismatch=0 \
	  UBSAN_OPTIONS=print_stacktrace=1 \
	  ./orlith_tests --gtest_brief=1 --gtest_filter=-ServeLifecycle.AcceptsAgainAfterRunningOutOfDescriptors

bench: build
	@for b in bench/*/run; do echo "== $$b"; $$b $(BUILD)/orlith-commander || exit 1; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
