# The two entry points of the README. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: run test setup build program package format

# Only the program: tests and benchmarks are built by `make test` (or `make build`).
run: program
	./$(BUILD)/src/app/quill $(ARGS)

program: setup
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS) --target quill

# A Debian package of the program in $(BUILD)/ (what `cmake --install` would install).
package: program
	cmake --build $(BUILD) -j$(JOBS) --target quill_docs
	cd $(BUILD) && cpack -G DEB

test: setup
	JOBS=$(JOBS) scripts/test.sh

setup:
	scripts/setup.sh

build: setup
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i
