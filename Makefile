# Quillmere: `make run` starts the app, `make test` runs every test. Both set up a fresh machine first.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: setup build ui run test lint format command-table test-lint test-backend test-asan test-tsan test-ui test-e2e bench bench-window fuzz clean

setup:
	@bash scripts/setup.sh

ui: setup
	@bash scripts/build-ui.sh

$(BUILD)/build.ninja: | setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

# TARGETS builds only those (make test builds the app and the command driver alone).
build: setup ui $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) $(if $(TARGETS),--target $(TARGETS))

run: build
	./$(BUILD)/quillmere

# Sets up and builds first, then every suite; prints each step's wall and CPU time and the total.
test:
	@bash scripts/test.sh

# Checks the layout (once enforced) and the interface's lint; format rewrites the layout.
lint: setup
	@bash scripts/lint.sh

format: setup
	@bash scripts/format.sh

# One suite each; lint, the sanitizer builds and the interface's tests need no main build.
test-lint: setup
	@bash scripts/test.sh lint

test-backend: build
	@bash scripts/test.sh backend

test-asan: build
	@bash scripts/test.sh asan

test-tsan: setup
	@bash scripts/test.sh tsan

test-ui: setup
	@bash scripts/test.sh ui

test-e2e: build
	@bash scripts/test.sh e2e

bench: build
	@bash scripts/bench.sh

# The fuzz harnesses (needs clang): FUZZ_SECONDS per harness, in build-fuzz/.
fuzz: setup
	@bash scripts/fuzz.sh

# Only the window benchmark at a heavy user's scale (part of bench).
bench-window: build
	@bash scripts/bench-window.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) build-fuzz ui/dist

# Rewrites the interface's copies of the command table: its manifest (ui/src/lib/commandTable.json) and the
# records and command names generated from it (ui/src/lib/commands.gen.ts).
command-table: build
	QM_WRITE_COMMAND_TABLE=1 ./$(BUILD)/quillmere_tests --gtest_filter=CommandManifest.TheInterfaceCopiesMatchTheTable
