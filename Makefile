# make run   - install what is missing, build, start the program
# make test  - install what is missing, build, run every test
# make build - build only; make bench - run the benchmarks

BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench clean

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

bench: build
	@for b in bench/*/run; do echo "== $$b"; $$b $(BUILD)/orlith-commander || exit 1; done

clean:
	rm -rf $(BUILD)
